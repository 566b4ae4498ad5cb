#!/usr/bin/python3
"""How close Pixmoor's conversion of embedded profiles comes to Little CMS's reference tools, and
what the other places the conversion could sit would have given.

usage: colour_accuracy.py PIXMOOR_INVOKE

Inputs and references are the test fixtures (tests/fixtures/colour.fixtures.sh, made here into a
temporary folder): each input beside tificc's conversion of its decoded pixels. Printed per case:
PSNR (dB) and CIEDE2000 (mean and largest, over CIELAB with sRGB's D65 white).

- converted as it is: Pixmoor's format-only output, PNG and JPEG (quality 95, 4:4:4), against the
  reference.
- 16-bit input cut to 8 bits first: what converting after the cut to 8 bits gives (ImageMagick
  cuts the 16-bit ProPhoto TIFF to 8 bits, tificc converts that) against tificc's 16-bit reference.
- resized, converted before / after: a 768x512 chart resized to 256 by Pixmoor, against the full
  reference resized by Pixmoor; "after" resizes the unconverted pixels, then tificc converts them.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
from invoke import resize_request  # noqa: E402

INVOKE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/pixmoor-invoke")


def pixels(path):
    with Image.open(path) as image:
        return image.convert("RGB")


def psnr(a, b):
    mse = numpy.mean((numpy.asarray(a, numpy.float64) - numpy.asarray(b, numpy.float64)) ** 2)
    return float("inf") if mse == 0 else 10 * numpy.log10(255.0**2 / mse)


def lab(image):
    """CIELAB (D65 white) of an sRGB image."""
    encoded = numpy.asarray(image, numpy.float64) / 255
    linear = numpy.where(encoded <= 0.04045, encoded / 12.92, ((encoded + 0.055) / 1.055) ** 2.4)
    to_xyz = numpy.array([[0.4124, 0.3576, 0.1805], [0.2126, 0.7152, 0.0722], [0.0193, 0.1192, 0.9505]])
    xyz = linear @ to_xyz.T / numpy.array([0.95047, 1.0, 1.08883])
    f = numpy.where(xyz > (6 / 29) ** 3, numpy.cbrt(xyz), xyz / (3 * (6 / 29) ** 2) + 4 / 29)
    return 116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])


def ciede2000(a, b):
    """CIEDE2000 per pixel between two sRGB images (Sharma, Wu and Dalal's formulation)."""
    (l1, a1, b1), (l2, a2, b2) = lab(a), lab(b)
    c1, c2 = numpy.hypot(a1, b1), numpy.hypot(a2, b2)
    c_mean = (c1 + c2) / 2
    g = 0.5 * (1 - numpy.sqrt(c_mean**7 / (c_mean**7 + 25.0**7)))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1p, c2p = numpy.hypot(a1p, b1), numpy.hypot(a2p, b2)
    h1p = numpy.degrees(numpy.arctan2(b1, a1p)) % 360
    h2p = numpy.degrees(numpy.arctan2(b2, a2p)) % 360
    dl, dc = l2 - l1, c2p - c1p
    dh = h2p - h1p
    dh = numpy.where(dh > 180, dh - 360, numpy.where(dh < -180, dh + 360, dh))
    dh = numpy.where(c1p * c2p == 0, 0, dh)
    dhh = 2 * numpy.sqrt(c1p * c2p) * numpy.sin(numpy.radians(dh / 2))
    l_mean, c_mean_p = (l1 + l2) / 2, (c1p + c2p) / 2
    h_sum = h1p + h2p
    h_mean = numpy.where(c1p * c2p == 0, h_sum,
                         numpy.where(numpy.abs(h1p - h2p) <= 180, h_sum / 2,
                                     numpy.where(h_sum < 360, (h_sum + 360) / 2, (h_sum - 360) / 2)))
    t = (1 - 0.17 * numpy.cos(numpy.radians(h_mean - 30)) + 0.24 * numpy.cos(numpy.radians(2 * h_mean))
         + 0.32 * numpy.cos(numpy.radians(3 * h_mean + 6)) - 0.20 * numpy.cos(numpy.radians(4 * h_mean - 63)))
    sl = 1 + 0.015 * (l_mean - 50) ** 2 / numpy.sqrt(20 + (l_mean - 50) ** 2)
    sc, sh = 1 + 0.045 * c_mean_p, 1 + 0.015 * c_mean_p * t
    rt = (-2 * numpy.sqrt(c_mean_p**7 / (c_mean_p**7 + 25.0**7))
          * numpy.sin(numpy.radians(60 * numpy.exp(-(((h_mean - 275) / 25) ** 2)))))
    return numpy.sqrt((dl / sl) ** 2 + (dc / sc) ** 2 + (dhh / sh) ** 2 + rt * (dc / sc) * (dhh / sh))


def report(case, image, reference):
    delta = ciede2000(image, reference)
    print(f"{case:58s} {psnr(image, reference):7.2f} dB   ΔE00 mean {delta.mean():.3f}  max {delta.max():.2f}")


def pixmoor(source, work, sizes=(), output_format="png"):
    folder = tempfile.mkdtemp(dir=work)
    copy = shutil.copy(source, folder)
    req = resize_request([copy], list(sizes), output_format=output_format, format_only=not sizes, quality=95,
                         jpeg_opts={"progressive": False, "chroma_subsampling": "4:4:4"})
    subprocess.run([INVOKE, "resize_images", json.dumps({"req": req})], check=True, capture_output=True)
    outputs = [os.path.join(r, f) for r, _d, files in os.walk(folder) if r != folder for f in files]
    return outputs[0]


def tificc(*args):
    subprocess.run(["tificc", "-t1", "-b", "-w8", *args], check=True, capture_output=True)


def main():
    work = tempfile.mkdtemp(prefix="pixmoor-colour-accuracy-")
    try:
        subprocess.run(["bash", os.path.join(HERE, "..", "tests", "fixtures", "colour.fixtures.sh"), work],
                       check=True, capture_output=True)
        fx = os.path.join(work, "colour")
        print(f"{'case':58s} {'PSNR':>10s}")
        for name in ["adobe_rgb.jpg", "adobe_rgb.png", "adobe_rgb.webp", "adobe_rgb.tif", "display_p3.png",
                     "prophoto8.tif", "prophoto16.tif", "grey_linear.jpg", "cmyk.jpg", "ycck.jpg", "display_p3.heic",
                     "nclx_p3.heic", "nclx_p3.avif", "nclx_bt2020.heic"]:
            stem, ext = os.path.splitext(name)
            reference = pixels(os.path.join(fx, f"{stem}_{ext[1:]}.reference.png"))
            for output_format in ("png", "jpeg"):
                output = pixels(pixmoor(os.path.join(fx, name), work, output_format=output_format))
                report(f"converted as it is: {name} -> {output_format}", output, reference)

        cut = os.path.join(work, "prophoto16_cut_to_8.tif")
        subprocess.run(["convert", os.path.join(fx, "prophoto16.tif"), "-depth", "8", cut], check=True)
        converted_cut = os.path.join(work, "prophoto16_cut_to_8.srgb.tif")
        tificc("-n", f"-i{fx}/profiles/prophoto.icc", cut, converted_cut)
        report("16-bit input cut to 8 bits first: prophoto16.tif", pixels(converted_cut),
               pixels(os.path.join(fx, "prophoto16_tif.reference.png")))

        for name, profile in [("adobe_rgb.png", "adobe_rgb"), ("display_p3.png", "display_p3")]:
            stem = os.path.splitext(name)[0]
            with Image.open(os.path.join(fx, name)) as image:
                large = image.resize((768, 512), Image.Resampling.LANCZOS)
            large.info = {}  # the copy would otherwise carry the profile into the unprofiled TIFF
            big = os.path.join(work, f"{stem}_large.png")
            large.save(big, icc_profile=open(os.path.join(fx, "profiles", f"{profile}.icc"), "rb").read())
            unprofiled = os.path.join(work, f"{stem}_large_unprofiled.tif")
            large.save(unprofiled)
            full_reference = os.path.join(work, f"{stem}_large_reference.tif")
            tificc("-n", f"-i{fx}/profiles/{profile}.icc", unprofiled, full_reference)
            full_reference_png = os.path.join(work, f"{stem}_large_reference.png")
            pixels(full_reference).save(full_reference_png)
            expected = pixels(pixmoor(full_reference_png, work, sizes=(256,)))
            report(f"resized, converted before: {name} 768x512 -> 256", pixels(pixmoor(big, work, sizes=(256,))),
                   expected)
            resized_unconverted = os.path.join(work, f"{stem}_small_unconverted.tif")
            pixels(pixmoor(unprofiled, work, sizes=(256,))).save(resized_unconverted)
            converted_after = os.path.join(work, f"{stem}_small_after.tif")
            tificc("-n", f"-i{fx}/profiles/{profile}.icc", resized_unconverted, converted_after)
            report(f"resized, converted after: {name} 768x512 -> 256", pixels(converted_after), expected)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
