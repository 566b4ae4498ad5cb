"""JPEG XL outputs through pixmoor-invoke: lossy, lossless, the size limit, EXIF per mode, and
JPEG inputs carried over from their coefficients so that djxl gives the original file back."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from PIL import Image

from invoke import FIXTURES, invoke, resize_request

PHOTO = os.path.join(FIXTURES, "batch/photos/landscape.jpg")  # 2400x1600
EXIF = os.path.join(FIXTURES, "exif")
ADOBE_RGB = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"
NOTE = re.compile(r"^\[quorvel\] NOTE  (\S+)  not carried over from its JPEG coefficients \((.+)\): "
                  r"encoded from its pixels$")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(*argv):
    return subprocess.run(argv, check=True, capture_output=True, timeout=120)


def djxl(path, out):
    run("djxl", path, out)
    return out


def exiftool(path):
    return json.loads(run("exiftool", "-j", "-n", "-G1", path).stdout)[0]


def jpeg_segments(data):
    """(start, end) of every marker segment before the first frame header."""
    out, at = [], 2
    while data[at] == 0xFF and data[at + 1] not in range(0xC0, 0xD0) and data[at + 1] != 0xDA:
        end = at + 2 + int.from_bytes(data[at + 2:at + 4], "big")
        out.append((at, end))
        at = end
    return out


def exif_segment(data):
    for start, end in jpeg_segments(data):
        if data[start + 1] == 0xE1 and data[start + 4:start + 10] == b"Exif\0\0":
            return start, end
    return None


class JxlOutput(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pixmoor-jxl-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def copy(self, source, name=None):
        path = os.path.join(self.dir, name or os.path.basename(source))
        shutil.copy(source, path)
        return path

    def batch(self, files, sizes=(800,), **overrides):
        fields = {"output_format": "jxl", "target_kb": 0}
        fields.update(overrides)
        answer = invoke("resize_images", {"req": resize_request(files, sizes, **fields)})
        self.assertEqual(answer.status, 0, answer.stderr)
        complete = answer.events[-1][1]
        self.assertEqual(complete["errors"], [], answer.log_lines)
        return answer, complete

    def test_lossy_quality_sets_the_size(self):
        photo = self.copy(PHOTO)
        sizes = []
        for quality in (95, 75, 40):
            self.batch([photo], quality=quality)
            out = os.path.join(self.dir, "JXL_800px/landscape.jxl")
            self.assertEqual(read(out)[:2], b"\xff\x0a", "a bare codestream when there is no EXIF")
            with Image.open(djxl(out, os.path.join(self.dir, f"q{quality}.png"))) as image:
                self.assertEqual(image.size, (800, 533))
            sizes.append(os.path.getsize(out))
        self.assertGreater(sizes[0], sizes[1])
        self.assertGreater(sizes[1], sizes[2])

    def test_lossless_is_pixel_exact(self):
        source = os.path.join(self.dir, "source.png")
        with Image.open(PHOTO) as image:
            image.resize((600, 400)).save(source)
        with Image.open(source) as image:
            expected = image.convert("RGB").tobytes()
        for fields in ({"jxl_opts": {"lossless": True}}, {"quality": 100}):
            with self.subTest(fields=fields):
                self.batch([source], format_only=True, **fields)
                decoded = djxl(os.path.join(self.dir, "JXL_fmt/source.jxl"), os.path.join(self.dir, "back.png"))
                with Image.open(decoded) as image:
                    self.assertEqual(image.convert("RGB").tobytes(), expected)

    def test_size_limit_holds_with_the_exif_box(self):
        tagged = self.copy(PHOTO, "tagged.jpg")
        # A large block, so that a limit ignoring it would be passed.
        run("exiftool", "-q", "-overwrite_original", "-Make=Pixmoor", "-ImageDescription=" + "x" * 6000, tagged)
        for name, target_kb in (("landscape.jpg", 60), ("tagged.jpg", 40)):
            with self.subTest(name=name):
                path = self.copy(PHOTO) if name == "landscape.jpg" else tagged
                answer, complete = self.batch([path], sizes=(1920,), quality_mode="filesize", target_kb=target_kb)
                self.assertEqual(complete["warnings"], [])
                out = os.path.join(self.dir, "JXL_1920px", name[:-4] + ".jxl")
                self.assertLessEqual(os.path.getsize(out), target_kb * 1024)
                self.assertGreater(os.path.getsize(out), target_kb * 1024 * 0.6, "not far below the target")

    def test_exif_per_mode(self):
        path = self.copy(os.path.join(EXIF, "gps.jpg"))
        out = os.path.join(self.dir, "JXL_48px/gps.jxl")
        for mode, has_exif, has_gps in (("all", True, True), ("strip_gps", True, False), ("none", False, False)):
            with self.subTest(mode=mode):
                self.batch([path], sizes=(48,), keep_metadata=mode)
                tags = exiftool(out)
                self.assertEqual("IFD0:Make" in tags, has_exif, tags)
                self.assertEqual(any(key.startswith("GPS:") for key in tags), has_gps, tags)

    def test_carried_exif_says_upright_for_turned_pixels(self):
        path = self.copy(os.path.join(EXIF, "orient_6.jpg"))
        with Image.open(path) as image:
            stored = image.size
        self.batch([path], format_only=True, jxl_opts={"recompress_jpeg": False})
        out = os.path.join(self.dir, "JXL_fmt/orient_6.jxl")
        self.assertEqual(exiftool(out).get("IFD0:Orientation"), 1)
        with Image.open(djxl(out, os.path.join(self.dir, "back.png"))) as image:
            self.assertEqual(image.size, stored[::-1])


class JpegRecompression(unittest.TestCase):
    """JPEGs made at test time in the ways cameras and editors store them."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="pixmoor-jxl-jpeg-")
        ppm = os.path.join(cls.dir, "source.ppm")
        run("convert", PHOTO, "-resize", "1200x800", ppm)
        cls.jpegs = {}
        for name, options in (("baseline_420", ["-sample", "2x2"]), ("progressive", ["-progressive"]),
                              ("full_444", ["-sample", "1x1"]), ("restarts", ["-restart", "1"]),
                              ("camera", ["-sample", "2x1"])):
            path = os.path.join(cls.dir, name + ".jpg")
            with open(path, "wb") as f:
                f.write(run("cjpeg", "-quality", "90", *options, ppm).stdout)
            cls.jpegs[name] = path
        camera = cls.jpegs["camera"]
        run("exiftool", "-q", "-overwrite_original", "-Make=Pixmoor", "-Model=Test", "-GPSLatitude=35.658",
            "-GPSLatitudeRef=N", "-GPSLongitude=139.745", "-GPSLongitudeRef=E", "-XMP-exif:GPSLatitude=35.658 N",
            f"-ICC_Profile<={ADOBE_RGB}", camera)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def convert(self, names, mode="all", output_format="jxl"):
        folder = tempfile.mkdtemp(dir=self.dir)
        files = [shutil.copy(self.jpegs[name], folder) for name in names]
        req = resize_request(files, (0,), output_format=output_format, format_only=True, keep_metadata=mode,
                             target_kb=0)
        answer = invoke("resize_images", {"req": req})
        self.assertEqual(answer.status, 0, answer.stderr)
        self.assertEqual(answer.events[-1][1]["errors"], [], answer.log_lines)
        self.assertFalse([line for line in answer.log_lines if NOTE.match(line)], answer.log_lines)
        return folder

    def test_djxl_gives_back_every_original(self):
        folder = self.convert(list(self.jpegs))
        for name, original in self.jpegs.items():
            with self.subTest(name=name):
                out = os.path.join(folder, "JXL_fmt", name + ".jxl")
                self.assertEqual(read(djxl(out, os.path.join(folder, name + ".back.jpg"))), read(original))
                self.assertLess(os.path.getsize(out), os.path.getsize(original))

    def test_exif_changed_as_a_jpeg_output_would_be(self):
        """The EXIF segment as a JPEG output carries it, and the XMP (which holds the location too)
        left out as every output made from pixels leaves it."""
        original = read(self.jpegs["camera"])
        xmp = [(s, e) for s, e in jpeg_segments(original) if original[s + 4:s + 33] == b"http://ns.adobe.com/xap/1.0/\0"]
        self.assertEqual(len(xmp), 1)
        original_without_xmp = original[:xmp[0][0]] + original[xmp[0][1]:]
        start, end = exif_segment(original_without_xmp)
        for mode in ("strip_gps", "none"):
            with self.subTest(mode=mode):
                jpeg_out = self.convert(["camera"], mode, output_format="jpeg")
                carried = exif_segment(read(os.path.join(jpeg_out, "JPEG_fmt/camera.jpg")))
                self.assertEqual(carried is None, mode == "none")
                segment = b""
                if carried:
                    data = read(os.path.join(jpeg_out, "JPEG_fmt/camera.jpg"))
                    segment = data[carried[0]:carried[1]]
                folder = self.convert(["camera"], mode)
                back = read(djxl(os.path.join(folder, "JXL_fmt/camera.jxl"), os.path.join(folder, "back.jpg")))
                self.assertEqual(back, original_without_xmp[:start] + segment + original_without_xmp[end:])

    def test_refused_jpegs_are_encoded_from_pixels(self):
        cmyk = os.path.join(self.dir, "cmyk.jpg")
        run("convert", PHOTO, "-resize", "300x200", "-colorspace", "CMYK", cmyk)
        turned = shutil.copy(os.path.join(EXIF, "orient_6.jpg"), self.dir)
        for path, mode, reason in ((cmyk, "all", "libjxl encode: JPEG: the input is not valid"),
                                   (turned, "none", "its orientation is kept only in the EXIF left out")):
            with self.subTest(path=os.path.basename(path)):
                req = resize_request([path], (0,), output_format="jxl", format_only=True, keep_metadata=mode)
                answer = invoke("resize_images", {"req": req})
                self.assertEqual(answer.events[-1][1]["errors"], [], answer.log_lines)
                notes = [NOTE.match(line).groups() for line in answer.log_lines if NOTE.match(line)]
                self.assertEqual(notes, [(os.path.basename(path), reason)])
                out = os.path.join(self.dir, "JXL_fmt", os.path.basename(path)[:-4] + ".jxl")
                with Image.open(djxl(out, out + ".png")) as image, Image.open(path) as source:
                    expected = source.size[::-1] if path == turned else source.size
                    self.assertEqual(image.size, expected)


if __name__ == "__main__":
    unittest.main()
