"""PNG, WebP and AVIF outputs, and the size limit, through pixmoor-invoke."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from PIL import Image

from invoke import TempCopy, all_files, resize

PHOTO = "batch/photos/landscape.jpg"  # 2400x1600, photo-like
OK_LINE = re.compile(r"^\[quorvel\] OK    landscape\.jpg → (\d+)px  \d+ms$")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def png_chunks(data):
    """(type, payload) of every chunk after the signature."""
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind.decode("ascii"), data[at + 8:at + 8 + length]
        at += 12 + length


def png_row_filters(data):
    """The filter type byte of every row of an 8-bit RGB, non-interlaced PNG."""
    chunks = list(png_chunks(data))
    width, height = struct.unpack(">II", chunks[0][1][:8])
    raw = zlib.decompress(b"".join(payload for kind, payload in chunks if kind == "IDAT"))
    stride = 1 + width * 3
    return [raw[row * stride] for row in range(height)]


def decode_avif(path):
    """Size and mode of an AVIF file as libavif's own command-line decoder reads it."""
    avifdec = shutil.which("avifdec")
    if avifdec is None:
        raise AssertionError("avifdec is missing: install libavif-bin (scripts/install-deps.sh)")
    with tempfile.TemporaryDirectory() as scratch:
        png = os.path.join(scratch, "decoded.png")
        subprocess.run([avifdec, path, png], check=True, capture_output=True, timeout=120)
        info = subprocess.run([avifdec, "--info", path], check=True, capture_output=True, text=True,
                              timeout=120).stdout
        with Image.open(png) as image:
            return image.size, image.mode, info


class OutputFormats(unittest.TestCase):
    def run_batch(self, folder, **overrides):
        answer = resize([os.path.join(folder, "landscape.jpg")], [800], **overrides)
        self.assertEqual(answer.status, 0, answer.stderr)
        complete = answer.events[-1]
        self.assertEqual(complete[0], "resize://complete")
        self.assertEqual(complete[1]["errors"], [], answer.log_lines)
        self.assertEqual([OK_LINE.match(line).group(1) for line in answer.log_lines[1:-1]], ["800"])
        return answer

    def test_png(self):
        with TempCopy(PHOTO) as folder:
            self.run_batch(folder, output_format="png", png_opts={"compression": 6})
            self.assertEqual(all_files(folder), ["PNG_800px/landscape.png", "landscape.jpg"])
            path = os.path.join(folder, "PNG_800px/landscape.png")
            with Image.open(path) as image:
                self.assertEqual((image.format, image.mode, image.size), ("PNG", "RGB", (800, 533)))
                image.load()
            data = read_bytes(path)
            chunks = [kind for kind, _ in png_chunks(data)]
            self.assertEqual(chunks[0], "IHDR")
            self.assertEqual(set(chunks[1:-1]), {"IDAT"}, "no profile, no EXIF, no text")
            ihdr = dict(png_chunks(data))["IHDR"]
            self.assertEqual((ihdr[8], ihdr[9], ihdr[12]), (8, 2, 0), "depth 8, colour type 2, not interlaced")
            filters = set(png_row_filters(data))
            self.assertGreater(len(filters), 1, f"the filter is chosen per row, found only {filters}")

    def test_webp_both_modes(self):
        for lossless, chunk in ((False, b"VP8 "), (True, b"VP8L")):
            with self.subTest(lossless=lossless), TempCopy(PHOTO) as folder:
                self.run_batch(folder, output_format="webp", webp_opts={"lossless": lossless})
                self.assertEqual(all_files(folder), ["WebP_800px/landscape.webp", "landscape.jpg"])
                path = os.path.join(folder, "WebP_800px/landscape.webp")
                data = read_bytes(path)
                self.assertEqual((data[:4], data[8:16]), (b"RIFF", b"WEBP" + chunk))
                with Image.open(path) as image:
                    self.assertEqual((image.format, image.mode, image.size), ("WEBP", "RGB", (800, 533)))
                    image.load()

    def test_avif(self):
        with TempCopy(PHOTO) as folder:
            self.run_batch(folder, output_format="avif", avif_opts={"speed": 10})
            self.assertEqual(all_files(folder), ["AVIF_800px/landscape.avif", "landscape.jpg"])
            size, mode, info = decode_avif(os.path.join(folder, "AVIF_800px/landscape.avif"))
            self.assertEqual(size, (800, 533))
            self.assertEqual(mode, "RGB", "no alpha plane")
            self.assertRegex(info, r"Bit Depth\s*:\s*10")

    def test_size_limited_jpeg(self):
        with TempCopy(PHOTO) as folder:
            answer = resize([os.path.join(folder, "landscape.jpg")], [800, 1920], output_format="jpeg",
                            quality_mode="filesize", quality=100, target_kb=60)
            self.assertEqual(answer.status, 0, answer.stderr)
            self.assertEqual(answer.events[-1][1]["errors"], [])
            for name, size in (("JPEG_800px/landscape.jpg", (800, 533)), ("JPEG_1920px/landscape.jpg", (1920, 1280))):
                path = os.path.join(folder, name)
                self.assertLessEqual(os.path.getsize(path), 60 * 1024, name)
                with Image.open(path) as image:
                    self.assertEqual(image.size, size)

    def test_unreachable_limit_writes_the_lowest_quality_and_says_so(self):
        with TempCopy(PHOTO) as folder:
            source = os.path.join(folder, "landscape.jpg")
            answer = resize([source], [800, 400], output_format="jpeg", quality_mode="filesize", target_kb=1)
            self.assertEqual(answer.status, 0, answer.stderr)
            complete = answer.events[-1][1]
            self.assertEqual(complete["errors"], [])
            expected = []
            for size, dimensions in ((800, (800, 533)), (400, (400, 267))):
                path = os.path.join(folder, f"JPEG_{size}px/landscape.jpg")
                file_bytes = os.path.getsize(path)
                self.assertGreater(file_bytes, 1024)
                with Image.open(path) as image:
                    self.assertEqual(image.size, dimensions)
                kb = -(-file_bytes // 1024)
                expected.append({"file": source, "reason": f"サイズ上限に収まりませんでした: {kb} KB"})
                self.assertIn(f"[quorvel] WARN  landscape.jpg → {size}px  サイズ上限に収まりませんでした: {kb} KB",
                              answer.log_lines)
            self.assertEqual(complete["warnings"], expected)
            self.assertEqual(len([line for line in answer.log_lines if OK_LINE.match(line)]), 2, "still OK")

    def test_limit_counts_the_carried_exif(self):
        """The EXIF segment inserted after encoding counts against the limit; an EXIF segment
        larger than the limit on its own leaves the lowest quality, with a warning."""
        with TempCopy(PHOTO) as folder:
            source = os.path.join(folder, "landscape.jpg")
            subprocess.run(["exiftool", "-q", "-overwrite_original", "-Make=Pixmoor",
                            "-ImageDescription=" + "d" * 11000, source], check=True)
            for target_kb in (40, 60, 100):
                with self.subTest(target_kb=target_kb):
                    answer = resize([source], [800, 1920], output_format="jpeg", quality_mode="filesize",
                                    quality=100, target_kb=target_kb, keep_metadata="all")
                    for size in (800, 1920):
                        path = os.path.join(folder, f"JPEG_{size}px/landscape.jpg")
                        self.assertLessEqual(os.path.getsize(path), target_kb * 1024, size)
                        self.assertIn(b"d" * 11000, read_bytes(path), "the EXIF segment is carried")
                    complete = answer.events[-1][1]
                    self.assertEqual((complete["errors"], complete["warnings"]), ([], []))
            answer = resize([source], [800], output_format="jpeg", quality_mode="filesize", target_kb=10,
                            keep_metadata="all")
            path = os.path.join(folder, "JPEG_800px/landscape.jpg")
            self.assertGreater(os.path.getsize(path), 10 * 1024)
            self.assertEqual([w["reason"] for w in answer.events[-1][1]["warnings"]],
                             [f"サイズ上限に収まりませんでした: {-(-os.path.getsize(path) // 1024)} KB"])


if __name__ == "__main__":
    unittest.main()
