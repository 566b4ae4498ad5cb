"""BMP, GIF and JPEG XL inputs: each decoded as a reference decoder reads it (checked through a
lossless PNG output), listed by path expansion, and refused with its own text when broken."""

import json
import math
import os
import subprocess
import tempfile
import unittest

from PIL import Image

from invoke import FIXTURES, TempCopy, invoke, resize


def over_white(image):
    """RGB of an image with its alpha put over white, rounded as the program rounds."""
    if image.mode not in ("RGBA", "LA", "PA") and "transparency" not in image.info:
        return image.convert("RGB")
    rgba = image.convert("RGBA")
    pixels = [tuple((c * a + 255 * (255 - a) + 127) // 255 for c in (r, g, b)) for r, g, b, a in rgba.getdata()]
    out = Image.new("RGB", rgba.size)
    out.putdata(pixels)
    return out


def reference(name):
    with Image.open(os.path.join(FIXTURES, "formats", name)) as image:
        image.load()
        return over_white(image)


def convert_to_png(test, names):
    """Converts every file to PNG at its own size; returns {name: RGB image}."""
    with TempCopy(*("formats/" + name for name in names)) as folder:
        answer = resize([os.path.join(folder, name) for name in names], [], output_format="png", format_only=True)
        test.assertEqual(answer.status, 0, answer.stderr)
        test.assertEqual(answer.events[-1][1]["errors"], [])
        images = {}
        for name in names:
            with Image.open(os.path.join(folder, "PNG_fmt", os.path.splitext(name)[0] + ".png")) as image:
                images[name] = image.convert("RGB")
        return images, answer.log_lines


def largest_difference(a, b):
    return max(abs(x - y) for pa, pb in zip(a.getdata(), b.getdata()) for x, y in zip(pa, pb))


class BmpInput(unittest.TestCase):
    def test_each_layout_decodes_as_pillow_reads_it(self):
        names = ["bmp_1bit.bmp", "bmp_4bit.bmp", "bmp_8bit.bmp", "bmp_rle8.bmp", "bmp_24bit.bmp",
                 "bmp_24bit_core.bmp", "bmp_24bit_topdown.bmp", "bmp_32bit.bmp", "bmp_32bit_alpha.bmp",
                 "bmp_1x1.bmp", "bmp_large.bmp"]
        images, _ = convert_to_png(self, names + ["bmp_rle4.bmp"])
        for name in names:
            with self.subTest(file=name):
                expected = reference(name)
                self.assertEqual(images[name].size, expected.size)
                self.assertLessEqual(largest_difference(images[name], expected), 1)
        with self.subTest(file="bmp_rle4.bmp"):
            # The 4-bit picture but for its bottom row, which the file jumps over: palette entry 0.
            with Image.open(os.path.join(FIXTURES, "formats", "bmp_4bit.bmp")) as image:
                entry0 = tuple(image.getpalette()[:3])
                expected = image.convert("RGB")
            for x in range(expected.width):
                expected.putpixel((x, expected.height - 1), entry0)
            self.assertEqual(largest_difference(images["bmp_rle4.bmp"], expected), 0)


class GifInput(unittest.TestCase):
    def test_first_frame_decodes_as_pillow_reads_it(self):
        names = ["gif_still.gif", "gif_interlaced.gif", "gif_transparent.gif", "gif_animated.gif"]
        images, log_lines = convert_to_png(self, names)
        for name in names:
            with self.subTest(file=name):
                expected = reference(name)
                self.assertEqual(largest_difference(images[name], expected), 0)
        self.assertEqual(images["gif_transparent.gif"].getpixel((0, 0)), (255, 255, 255))
        self.assertEqual(images["gif_animated.gif"].getpixel((0, 0)), (200, 60, 30))
        notes = [line for line in log_lines if " NOTE " in line]
        self.assertEqual(notes, ["[quorvel] NOTE  gif_animated.gif  animated: the first frame was converted, "
                                 "the other 2 left out"])


def psnr(a, b):
    squared = sum((x - y) ** 2 for pa, pb in zip(a.getdata(), b.getdata()) for x, y in zip(pa, pb))
    mean = squared / (a.width * a.height * 3)
    return math.inf if mean == 0 else 10 * math.log10(255 ** 2 / mean)


def djxl_reference(name):
    """The file as the reference decoder reads it, alpha put over white."""
    with tempfile.TemporaryDirectory() as scratch:
        png = os.path.join(scratch, "reference.png")
        subprocess.run(["djxl", os.path.join(FIXTURES, "formats", name), png], check=True, capture_output=True)
        with Image.open(png) as image:
            image.load()
            return over_white(image)


class JxlInput(unittest.TestCase):
    def test_decodes_as_the_reference_decoder(self):
        names = ["jxl_lossy.jxl", "jxl_lossless.jxl", "jxl_alpha.jxl", "jxl_oriented.jxl", "jxl_recompressed.jxl"]
        images, _ = convert_to_png(self, names)
        for name in names:
            with self.subTest(file=name):
                expected = djxl_reference(name)
                self.assertEqual(images[name].size, expected.size)
                self.assertGreaterEqual(psnr(images[name], expected), 45)
        self.assertEqual(images["jxl_oriented.jxl"].size, (37, 61), "turned upright")
        self.assertLessEqual(largest_difference(images["jxl_lossless.jxl"], reference("picture.png")), 1)

    def test_exif_box_is_carried_upright(self):
        with TempCopy("formats/jxl_recompressed.jxl") as folder:
            answer = resize([os.path.join(folder, "jxl_recompressed.jxl")], [], format_only=True)
            self.assertEqual(answer.events[-1][1]["errors"], [])
            output = os.path.join(folder, "JPEG_fmt", "jxl_recompressed.jpg")
            tags = json.loads(subprocess.run(["exiftool", "-j", "-n", "-Make", "-Orientation", output],
                                             check=True, capture_output=True, text=True).stdout)[0]
            self.assertEqual((tags.get("Make"), tags.get("Orientation")), ("Pixmoor-Test", 1))
            with Image.open(output) as image:
                self.assertEqual(image.size, (37, 61))


class BrokenFiles(unittest.TestCase):
    def test_each_fails_with_its_text_within_the_budget(self):
        cases = {
            "bmp_huge_header.bmp": "Image too large to decode: 30000x30000 needs 2.5 GiB, above the 512 MiB limit",
            "bmp_truncated.bmp": "BMP decode: file ends before the pixel data ends",
            "gif_huge_screen.gif": "Image too large to decode: 30000x30000 needs 2.5 GiB, above the 512 MiB limit",
            "gif_truncated.gif": "GIF decode: Failed to read from given file",
            "jxl_huge_header.jxl": "Image too large to decode: 30000x30000 needs 12.6 GiB, above the 512 MiB limit",
            "jxl_truncated.jxl": "JXL decode: the file is not valid JPEG XL",
        }
        with TempCopy(*("formats/" + name for name in cases)) as folder:
            answer = resize([os.path.join(folder, name) for name in cases], [100])
            self.assertEqual(answer.status, 0, answer.stderr)
            self.assertLess(answer.peak_rss_mib, 200)
            reasons = {os.path.basename(e["file"]): e["reason"] for e in answer.events[-1][1]["errors"]}
            self.assertEqual(reasons, cases)


class PathExpansion(unittest.TestCase):
    def test_new_formats_are_listed(self):
        names = ["bmp_24bit.bmp", "gif_still.gif", "jxl_lossy.jxl"]
        with TempCopy(*("formats/" + name for name in names)) as folder:
            open(os.path.join(folder, "notes.txt"), "w").close()
            answer = invoke("expand_paths", {"paths": [folder]})
            self.assertEqual(answer.status, 0, answer.stderr)
            self.assertEqual(sorted(os.path.basename(f) for f in answer.result["files"]), sorted(names))


if __name__ == "__main__":
    unittest.main()
