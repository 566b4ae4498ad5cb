"""Embedded colour profiles through whole batches: every input whose profile is not sRGB comes out
as the Little CMS reference conversion of its pixels (tificc, made by the fixture script), saturated
colours stay saturated, and inputs with an sRGB profile, with no profile or with a profile that
cannot be read come out exactly as they did before conversion existed. HEIC and AVIF colour boxes
of either kind take part: an ICC profile, or nclx code points that name primaries and a curve."""

import hashlib
import os
import shutil
import tempfile
import unittest

import numpy
from PIL import Image

from invoke import invoke, resize_request

FIXTURES = os.path.join(os.environ["PIXMOOR_FIXTURE_DIR"], "colour")
# Outputs agree with the reference at least this well. The outputs before conversion existed were
# 12 to 23 dB from it; converting a 16-bit input after cutting it to 8 bits gave 38 dB.
PSNR_FLOOR_DB = 40.0
# An nclx box converts as the ICC profile of the same primaries and curve: the outputs measured
# identical. A BT.709 curve taken for sRGB's would cost far more than this allows.
NCLX_AS_ICC_FLOOR_DB = 60.0

# Every input converted here, with its reference.
CONVERTED = ["adobe_rgb.jpg", "adobe_rgb.png", "adobe_rgb.webp", "adobe_rgb.tif", "display_p3.png",
             "prophoto8.tif", "prophoto16.tif", "grey_linear.jpg", "cmyk.jpg", "ycck.jpg", "display_p3.heic",
             "nclx_p3.heic", "nclx_p3.avif", "nclx_bt2020.heic"]


def request(files, sizes=(), output_format="png", **overrides):
    fields = {"format_only": not sizes, "quality": 95, "target_kb": 0,
              "jpeg_opts": {"progressive": False, "chroma_subsampling": "4:4:4"}}
    fields.update(overrides)
    return resize_request(files, list(sizes), output_format=output_format, **fields)


def reference_of(name):
    stem, ext = os.path.splitext(name)
    return os.path.join(FIXTURES, f"{stem}_{ext[1:]}.reference.png")


def pixels(path):
    with Image.open(path) as image:
        return numpy.asarray(image.convert("RGB")).astype(numpy.float64)


def psnr(a, b):
    mse = numpy.mean((a - b) ** 2)
    return float("inf") if mse == 0 else 10 * numpy.log10(255.0**2 / mse)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def saturation(rgb):
    return (max(rgb) - min(rgb)) / max(max(rgb), 1)


class ColourBatch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pixmoor-colour-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def convert(self, name, sizes=(), output_format="png", **overrides):
        """A copy of the fixture (or of the file at an absolute path) converted in a folder of its
        own, so that outputs of the same stem never meet. Returns the output's path."""
        folder = tempfile.mkdtemp(dir=self.dir)
        source = shutil.copy(os.path.join(FIXTURES, name), folder)
        answer = invoke("resize_images", {"req": request([source], sizes, output_format, **overrides)})
        self.assertEqual(answer.status, 0, answer.stderr)
        self.assertTrue(answer.log_lines[0].startswith("[quorvel] ") and "[quorvel] OK    " in answer.log_lines[1],
                        answer.log_lines)
        outputs = [os.path.join(root, f) for root, _dirs, files in os.walk(folder) if root != folder for f in files]
        self.assertEqual(len(outputs), 1, outputs)
        return outputs[0]

    def test_outputs_agree_with_the_reference_conversion(self):
        for output_format in ("png", "jpeg"):
            for name in CONVERTED:
                with self.subTest(name=name, output_format=output_format):
                    output = self.convert(name, output_format=output_format)
                    self.assertGreaterEqual(psnr(pixels(output), pixels(reference_of(name))), PSNR_FLOOR_DB)

    def test_resized_outputs_are_resized_conversions(self):
        # At 100 pixels the JPEG is decoded whole; at 48 it is decoded at half size, the other
        # route by which its pixels arrive.
        for name, size, output_format in [("adobe_rgb.jpg", 100, "png"), ("adobe_rgb.jpg", 48, "png"),
                                          ("prophoto16.tif", 100, "png"), ("cmyk.jpg", 100, "png"),
                                          ("display_p3.heic", 100, "png"), ("display_p3.heic", 100, "jpeg")]:
            with self.subTest(name=name, size=size, output_format=output_format):
                reference = os.path.join(self.dir, f"reference-{name}.png")
                shutil.copy(reference_of(name), reference)
                expected = self.convert(reference, sizes=(size,), output_format=output_format)
                output = self.convert(name, sizes=(size,), output_format=output_format)
                self.assertGreaterEqual(psnr(pixels(output), pixels(expected)), PSNR_FLOOR_DB)

    def test_an_nclx_box_converts_as_the_icc_profile_it_stands_for(self):
        # The same coded pixels, tagged Display P3 by an ICC profile or by nclx code points 12/13.
        for sizes, output_format in [((), "png"), ((100,), "jpeg")]:
            with self.subTest(sizes=sizes, output_format=output_format):
                by_icc = pixels(self.convert("display_p3.heic", sizes, output_format))
                by_nclx = pixels(self.convert("nclx_p3.heic", sizes, output_format))
                self.assertGreaterEqual(psnr(by_nclx, by_icc), NCLX_AS_ICC_FLOOR_DB)

    def test_saturated_colours_keep_their_saturation(self):
        # Chart patches (left, top): pure red, pure green, and a moderate green (60, 180, 60).
        red, green, moderate = (12, 12), (36, 12), (12, 36)
        for name in ("adobe_rgb.jpg", "adobe_rgb.png", "display_p3.png"):
            for output_format in ("png", "jpeg"):
                with self.subTest(name=name, output_format=output_format):
                    out = pixels(self.convert(name, output_format=output_format))
                    r, g, b = out[red[1], red[0]]
                    self.assertTrue(r >= 245 and g <= 40 and b <= 40, (r, g, b))
                    r, g, b = out[green[1], green[0]]
                    self.assertTrue(g >= 245 and r <= 40 and b <= 40, (r, g, b))
                    # The same numbers mean a more saturated colour in a wider space: sRGB needs
                    # numbers further apart to show it.
                    self.assertGreater(saturation(out[moderate[1], moderate[0]]), saturation((60, 180, 60)) + 0.05)

    def test_srgb_profiles_and_no_profile_give_the_same_bytes(self):
        cases = {
            "jpg": ["srgb_icc_free.jpg", "srgb_colord.jpg", "srgb_ghostscript.jpg"],
            "png": ["srgb_icc_free.png"], "webp": ["srgb_icc_free.webp"], "tif": ["srgb_icc_free.tif"],
            # BT.709 primaries are sRGB's: the curve of the box is not applied either.
            "heic": ["nclx_bt709.heic"],
        }
        for ext, profiled in cases.items():
            for output_format, sizes in [("jpeg", (100,)), ("png", ()), ("webp", (100,)), ("avif", ())]:
                # Without EXIF: a TIFF's EXIF block holds its InterColorProfile tag, profile and all.
                expected = digest(self.convert(f"plain.{ext}", sizes, output_format, keep_metadata="none"))
                for name in profiled:
                    with self.subTest(name=name, output_format=output_format):
                        output = self.convert(name, sizes, output_format, keep_metadata="none")
                        self.assertEqual(digest(output), expected)

    def test_profiles_that_cannot_be_read_or_applied_leave_the_pixels(self):
        # PQ and HLG nclx boxes: their curves reach beyond a display's white, which no profile of
        # an 8-bit output can say.
        for name, plain in [("garbage_profile.jpg", "plain.jpg"), ("truncated_profile.jpg", "plain.jpg"),
                            ("garbage_profile.png", "plain.png"), ("nclx_pq.heic", "plain.heic"),
                            ("nclx_hlg.heic", "plain.heic")]:
            for output_format, sizes in [("png", ()), ("jpeg", (100,))]:
                with self.subTest(name=name, output_format=output_format):
                    self.assertEqual(digest(self.convert(name, sizes, output_format)),
                                     digest(self.convert(plain, sizes, output_format)))

    def test_counting_keeps_its_rule(self):
        # Converted: all five. Counted: the JPEG and the TIFF whose profiles name Adobe RGB in
        # single-byte text and the TIFF whose profile names ProPhoto in UTF-16; never a PNG, and
        # not a HEIC tagged Display P3 by an nclx box, as its ICC counterpart is not.
        names = ["adobe_rgb.jpg", "adobe_rgb.tif", "adobe_rgb.png", "prophoto16.tif", "nclx_p3.heic"]
        files = [shutil.copy(os.path.join(FIXTURES, name), self.dir) for name in names]
        answer = invoke("resize_images", {"req": request(files, sizes=(100, 60))})
        self.assertEqual(answer.status, 0, answer.stderr)
        complete = [payload for event, payload in answer.events if event == "resize://complete"]
        self.assertEqual(complete[0]["adobe_rgb_count"], 3)
        self.assertIn("AdobeRGB:3件", answer.log_lines[-1])


if __name__ == "__main__":
    unittest.main()
