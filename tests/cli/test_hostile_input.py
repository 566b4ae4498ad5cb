"""Hostile files through whole batches: each fails alone with its own text, every other job of
the batch succeeds, the process answers, and no temporary file is left behind."""

import os
import pathlib
import re
import struct
import unittest

from PIL import Image

from invoke import FIXTURES, TempCopy, all_files, resize

ERROR_LINE = re.compile(r"^\[quorvel\] ERROR (.+) → (\d+)px  (.+)$")
OK_LINE = re.compile(r"^\[quorvel\] OK    (.+) → (\d+)px  (\d+)ms$")
NAMED_LINE = re.compile(r"^\[quorvel\] NAMED (.+) → (\d+)px  (.+)$")
NUMBERED_STEM = re.compile(r"^(.+) \((\d+)\)$")

GOOD = ["good.jpg", "good.png", "good.webp", "good.tif", "good.avif"]


def hostile(*names):
    return TempCopy(*("hostile/" + name for name in names))


def check_batch(test, answer, folder, failing, succeeding, size, output_folder):
    """failing maps a file name to its reason; a reason ending in "…" is a prefix (the rest is the
    library's own wording). Checks the events, the log lines, the outputs and the folder."""
    test.assertEqual(answer.status, 0, answer.stderr)
    test.assertIsNone(answer.result)
    total = len(failing) + len(succeeding)
    names = [name for name, _ in answer.events]
    test.assertEqual(names, ["resize://progress"] * total + ["resize://complete"])
    test.assertEqual(sorted(p["done"] for _, p in answer.events[:-1]), list(range(1, total + 1)))
    complete = answer.events[-1][1]
    test.assertEqual(complete["done"], total)
    reasons = {os.path.basename(entry["file"]): entry["reason"] for entry in complete["errors"]}
    test.assertEqual(sorted(reasons), sorted(failing), reasons)
    error_lines = {}
    ok_lines = set()
    named = {}
    for line in answer.log_lines[1:-1]:
        if m := ERROR_LINE.match(line):
            error_lines[m.group(1)] = (int(m.group(2)), m.group(3))
        elif m := OK_LINE.match(line):
            ok_lines.add(m.group(1))
        elif m := NAMED_LINE.match(line):
            named[m.group(1)] = os.path.relpath(m.group(3), folder)
        else:
            test.fail(f"unexpected log line {line!r}")
    for name, expected in failing.items():
        with test.subTest(file=name):
            if expected.endswith("…"):
                test.assertTrue(reasons[name].startswith(expected[:-1]), reasons[name])
            else:
                test.assertEqual(reasons[name], expected)
            test.assertEqual(error_lines.get(name), (size, reasons[name]))
    test.assertEqual(ok_lines, set(succeeding))
    test.assertIn(f"/ {len(failing)}件エラー /", answer.log_lines[-1])

    # Succeeding files that share a stem each keep their output: the later ones take numbered names
    # and say so in a log line of their own.
    stems = {os.path.splitext(name)[0] for name in succeeding}
    outputs = [f for f in all_files(folder) if "/" in f]
    test.assertEqual(len(outputs), len(succeeding), "one output per succeeding file, and no temporary or partial file")
    for output in outputs:
        stem = os.path.splitext(os.path.basename(output))[0]
        numbered = NUMBERED_STEM.match(stem)
        test.assertIn(numbered.group(1) if numbered else stem, stems, output)
        if numbered:
            test.assertIn(output, named.values())
    test.assertEqual(len(named), len(succeeding) - len(stems), named)
    test.assertFalse([f for f in all_files(folder) if os.path.basename(f).startswith(".")])
    for name in outputs:
        test.assertEqual(os.path.dirname(name), output_folder)
        with Image.open(os.path.join(folder, name)) as image:
            image.load()


class BrokenFiles(unittest.TestCase):
    def test_each_broken_file_fails_alone_in_one_batch(self):
        failing = {
            "truncated.jpg": "JPEG decode: …",
            "truncated.png": "PNG decode: …",
            "truncated.webp": "WebP decode: …",
            "truncated.tif": "TIFF decode: …",
            # libavif's reason in words (libheif, tried next, refuses these too).
            "truncated.avif": "AVIF decode: BMFF parsing failed",
            "empty.png": "The image format could not be determined",
            "empty.avif": "AVIF decode: Invalid ftyp",
            "folder.png": "Is a directory (os error 21)",
            "huge_header.jpg": "JPEG decode: Maximum supported image dimension is 65500 pixels",
            # For 48 pixels every JPEG decode shrinks it to 7500 x 7500, within the cap, and then
            # finds its data missing.
            "huge_header_60000.jpg": "JPEG decode: Corrupt JPEG data: premature end of data segment",
            # Refused from the header alone: 100000 x 100000 x 3 bytes is never asked for.
            "huge_header.png": "Image too large to decode: 100000x100000 needs 27.9 GiB, above the 512 MiB limit",
            "ifd_outside.tif": "TIFF decode: …",
        }
        on_disk = [name for name in failing if name != "folder.png"]
        with hostile(*on_disk, *GOOD) as folder:
            os.mkdir(os.path.join(folder, "folder.png"))
            # Broken files between good ones, so that a failure that spread would show.
            order = [name for pair in zip(list(failing), GOOD + [None] * len(failing)) for name in pair if name]
            answer = resize([os.path.join(folder, name) for name in order], [48])
            check_batch(self, answer, folder, failing, GOOD, 48, "JPEG_48px")
        # The kinds the page explains apart; the texts stay as they are whatever the kind.
        kinds = {os.path.basename(e["file"]): e["kind"] for e in answer.events[-1][1]["errors"]}
        self.assertEqual({name: kind for name, kind in kinds.items() if kind is not None},
                         {"empty.png": "empty_file", "empty.avif": "empty_file", "huge_header.png": "image_too_large"})


class LargeFiles(unittest.TestCase):
    def test_a_file_is_read_no_further_than_its_format_needs(self):
        """3 GiB files with nothing on disk (sparse), between good ones: refused from their first
        bytes and their size before they are read, so the batch stays small and quick."""
        failing = {
            "zeros.jpg": "The image format could not be determined",
            "jpeg_start.jpg": "File too large to read: 3.0 GiB, above the 768 MiB limit for its format",
            "jpeg_start.png": "File too large to read: 3.0 GiB, above the 768 MiB limit for its format",
            "zeros.heic": "File too large to read: 3.0 GiB, above the 1024 MiB limit for its format",
        }
        with hostile(*GOOD) as folder:
            for name in failing:
                with open(os.path.join(folder, name), "wb") as sparse:
                    if name.startswith("jpeg_start"):
                        sparse.write(b"\xff\xd8\xff\xe0")
                    sparse.truncate(3 << 30)
            answer = resize([os.path.join(folder, name) for name in [*failing, *GOOD]], [48])
            check_batch(self, answer, folder, failing, GOOD, 48, "JPEG_48px")
        kinds = {os.path.basename(e["file"]): e["kind"] for e in answer.events[-1][1]["errors"]}
        self.assertEqual(kinds, {"zeros.jpg": None, "jpeg_start.jpg": "file_too_large",
                                 "jpeg_start.png": "file_too_large", "zeros.heic": "file_too_large"})
        self.assertLess(answer.peak_rss_mib, 200)
        self.assertLess(answer.events[-1][1]["elapsed_ms"], 5000)


class HostileMetadata(unittest.TestCase):
    """Bad directories in otherwise good photos: the photo is made and the bad part ignored."""

    def test_loops_and_outside_offsets_in_tiff_directories(self):
        names = ["ifd_loop.tif", "subifd_outside.tif", "good.tif"]
        with hostile(*names) as folder:
            answer = resize([os.path.join(folder, name) for name in names], [100])
            check_batch(self, answer, folder, {}, names, 100, "JPEG_100px")

    def test_exif_counts_that_overflow_32_bits(self):
        source = pathlib.Path(FIXTURES, "hostile", "exif_count_overflow.jpg").read_bytes()
        gps_pointer = source.index(b"\x88\x25\x00\x04\x00\x00\x00\x01") + 8
        gps_offset = source[gps_pointer:gps_pointer + 4]
        cases = [
            # keep_metadata, output format, GPSInfo value carried (None: no segment, b"": no
            # GPSInfo entry), stored size
            ("all", "jpeg", gps_offset, (96, 64)),
            ("strip_gps", "jpeg", b"", (96, 64)),
            ("none", "jpeg", None, (64, 96)),
            ("all", "png", None, (64, 96)),
        ]
        for keep, output_format, carried, stored in cases:
            with self.subTest(keep_metadata=keep, output_format=output_format), \
                    hostile("exif_count_overflow.jpg") as folder:
                answer = resize([os.path.join(folder, "exif_count_overflow.jpg")], [100],
                                keep_metadata=keep, output_format=output_format)
                label = "JPEG" if output_format == "jpeg" else "PNG"
                extension = ".jpg" if output_format == "jpeg" else ".png"
                check_batch(self, answer, folder, {}, ["exif_count_overflow.jpg"], 100, f"{label}_100px")
                output = os.path.join(folder, f"{label}_100px", "exif_count_overflow" + extension)
                with Image.open(output) as image:
                    self.assertEqual(image.size, stored, "turned upright only when the tag is not carried")
                data = pathlib.Path(output).read_bytes()
                if carried is None:
                    self.assertNotIn(b"Exif\0\0", data)
                    continue
                segment = source.index(b"\xff\xe1")
                length = struct.unpack(">H", source[segment + 2:segment + 4])[0]
                at = data.index(b"\xff\xe1")
                carried_segment = data[at:at + 2 + length]
                self.assertEqual(carried_segment[2:4], source[segment + 2:segment + 4], "same length")
                entry = source.index(b"\x88\x25\x00\x04\x00\x00\x00\x01") - segment
                gps_start = 10 + struct.unpack(">I", gps_offset)[0]
                if keep == "all":
                    self.assertEqual(carried_segment[entry + 8:entry + 12], carried)
                    self.assertEqual(carried_segment, source[segment:segment + 2 + length])
                else:
                    # The GPSInfo entry and every GPS byte are gone, and IFD0 before the entry is as
                    # it was but for its count, one lower.
                    self.assertNotIn(b"\x88\x25\x00\x04\x00\x00\x00\x01", carried_segment)
                    self.assertEqual(carried_segment[gps_start:], bytes(2 + length - gps_start))
                    count_at = 10 + struct.unpack(">I", source[segment + 14:segment + 18])[0]
                    count = struct.unpack(">H", source[segment + count_at:segment + count_at + 2])[0]
                    self.assertEqual(carried_segment[count_at:count_at + 2], struct.pack(">H", count - 1))
                    self.assertEqual(carried_segment[:count_at], source[segment:segment + count_at])
                    self.assertEqual(carried_segment[count_at + 2:entry], source[segment + count_at + 2:segment + entry])


class TooWideForTheEncoder(unittest.TestCase):
    def test_width_beyond_the_output_format(self):
        names = ["wide_70000.png", "wide_17000.png", "good.png"]
        jpeg_limit = "turbojpeg encode: TurboJPEG error: Maximum supported image dimension is 65500 pixels"
        webp_limit = "WebPEncode failed: error_code=5"
        cases = [
            ("jpeg", "JPEG_fmt", {"wide_70000.png": jpeg_limit}),
            ("webp", "WebP_fmt", {"wide_70000.png": webp_limit, "wide_17000.png": webp_limit}),
        ]
        for output_format, output_folder, failing in cases:
            with self.subTest(output_format=output_format), hostile(*names) as folder:
                answer = resize([os.path.join(folder, name) for name in names], [800],
                                output_format=output_format, format_only=True)
                succeeding = [name for name in names if name not in failing]
                check_batch(self, answer, folder, failing, succeeding, 0, output_folder)


if __name__ == "__main__":
    unittest.main()
