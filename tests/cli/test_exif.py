"""EXIF and colour profiles through whole batches: which outputs carry the input's EXIF segment,
byte for byte or with the location removed, how wide-gamut inputs are counted, and that photos
come out upright whenever the output does not carry the Orientation tag."""

import io
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from PIL import Image, ImageOps

from invoke import resize_request, run_batch

FIXTURES = os.path.join(os.environ["PIXMOOR_FIXTURE_DIR"], "exif")


def request(files, sizes=(48,), **overrides):
    fields = {"quality": 90, "target_kb": 0,
              "jpeg_opts": {"progressive": False, "chroma_subsampling": "4:4:4"}}
    fields.update(overrides)
    return resize_request(files, sizes, **fields)


def segments(data):
    """(marker, bytes) of every marker segment of a JPEG before its first scan."""
    assert data[:2] == b"\xff\xd8"
    out, at = [], 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        size = struct.unpack(">H", data[at + 2 : at + 4])[0] + 2
        out.append((marker, data[at : at + size]))
        if marker == 0xDA:
            break
        at += size
    return out


def exif_segments(data):
    return [seg for marker, seg in segments(data) if marker == 0xE1 and seg[4:10] == b"Exif\0\0"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def exiftool(path):
    done = subprocess.run(["exiftool", "-j", "-n", "-G1", path], capture_output=True, check=True)
    return json.loads(done.stdout)[0]


def gps_removed(segment):
    """What removing the location must leave: the segment with IFD0's GPSInfo entry taken out
    (the entries after it and the next-directory offset moved up 12 bytes, the count one lower,
    the freed 12 bytes zeroed), the GPS IFD and the GPS values longer than 4 bytes zeroed,
    nothing else changed."""
    out = bytearray(segment)
    tiff = 10
    order = "<" if segment[tiff : tiff + 2] == b"II" else ">"
    u16 = lambda at: struct.unpack(order + "H", segment[tiff + at : tiff + at + 2])[0]
    u32 = lambda at: struct.unpack(order + "I", segment[tiff + at : tiff + at + 4])[0]
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8}

    def zero(at, size):
        out[tiff + at : tiff + at + size] = bytes(size)

    ifd0 = u32(4)
    entries = u16(ifd0)
    for k in range(entries):
        entry = ifd0 + 2 + 12 * k
        if u16(entry) != 0x8825:
            continue
        gps = u32(entry + 8)
        count = u16(gps)
        for g in range(count):
            e = gps + 2 + 12 * g
            size = u32(e + 4) * sizes[u16(e + 2)]
            if size > 4:
                zero(u32(e + 8), size)
        zero(gps, 2 + 12 * count + 4)
        end = tiff + ifd0 + 2 + 12 * entries + 4
        out[tiff + entry : end - 12] = out[tiff + entry + 12 : end]
        out[end - 12 : end] = bytes(12)
        out[tiff + ifd0 : tiff + ifd0 + 2] = struct.pack(order + "H", entries - 1)
        break
    return bytes(out)


class ExifBatch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pixmoor-exif-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def copy(self, name, as_name=None):
        target = os.path.join(self.dir, as_name or name)
        shutil.copy(os.path.join(FIXTURES, name), target)
        return target

    def output(self, folder, name):
        return os.path.join(self.dir, folder, name)

    def output_of(self, name, folder):
        extension = {"PNG": ".png", "WebP": ".webp", "AVIF": ".avif"}.get(folder.split("_")[0], ".jpg")
        return self.output(folder, os.path.splitext(name)[0] + extension)

    def convert_one(self, name, folder="JPEG_48px", **overrides):
        """Runs one input through a batch of its own and returns the output file's bytes."""
        shutil.rmtree(os.path.join(self.dir, folder), ignore_errors=True)
        path = self.copy(name)
        payload = run_batch(request([path], **overrides))
        self.assertEqual(payload["errors"], [], name)
        return read(self.output_of(name, folder))

    def test_keep_metadata_values_on_a_jpeg_output(self):
        source_app1 = exif_segments(read(os.path.join(FIXTURES, "gps.jpg")))[0]
        encoder_bytes = self.convert_one("plain.jpg")  # the same pixels without any EXIF
        self.assertEqual(exif_segments(encoder_bytes), [])
        self.assertEqual(self.convert_one("gps.jpg", keep_metadata="none"), encoder_bytes)
        first = segments(encoder_bytes)[0][1]
        self.assertEqual(first[:2], b"\xff\xe0", "the encoder writes APP0 first")
        carried = encoder_bytes[: 2 + len(first)] + source_app1 + encoder_bytes[2 + len(first) :]
        for keep in ["all", "keep", ""]:
            with self.subTest(keep_metadata=keep):
                self.assertEqual(self.convert_one("gps.jpg", keep_metadata=keep), carried)

    def test_strip_gps_clears_the_location_only(self):
        source_app1 = exif_segments(read(os.path.join(FIXTURES, "gps.jpg")))[0]
        expected = gps_removed(source_app1)
        self.assertNotEqual(expected, source_app1)
        out = self.convert_one("gps.jpg", keep_metadata="strip_gps")
        self.assertEqual(exif_segments(out), [expected])
        path = self.output("JPEG_48px", "gps.jpg")
        tags = exiftool(path)
        self.assertEqual([k for k in tags if "GPSLatitude" in k or "GPSLongitude" in k or "GPSPosition" in k], [])
        self.assertEqual(tags["IFD0:Make"], "Pixmoor")
        self.assertEqual(tags["IFD0:Model"], "Test Camera 1")
        self.assertEqual(tags["ExifIFD:DateTimeOriginal"], "2024:05:01 10:00:00")

        without_gps = exif_segments(read(os.path.join(FIXTURES, "camera_no_gps.jpg")))[0]
        self.assertEqual(exif_segments(self.convert_one("camera_no_gps.jpg", keep_metadata="strip_gps")), [without_gps])

    def test_stripped_location_is_sound_to_readers_and_writers(self):
        """Every input with a location, stripped: exiftool reads the block without a warning and
        writes a tag into it, and the camera fields are still there after that write."""
        heif = os.path.join(os.environ["PIXMOOR_FIXTURE_DIR"], "heif", "gps.heic")
        names = ["gps.jpg", "gps_le_thumbnail.jpg", "adobe_rgb.jpg", "camera_le.tif", "camera_be.tif",
                 "prophoto.tif"]
        for name in names + (["gps.heic"] if os.path.exists(heif) else []):
            with self.subTest(name=name):
                source = heif if name == "gps.heic" else os.path.join(FIXTURES, name)
                path = os.path.join(self.dir, name)
                shutil.copy(source, path)
                shutil.rmtree(os.path.join(self.dir, "JPEG_48px"), ignore_errors=True)
                payload = run_batch(request([path], keep_metadata="strip_gps"))
                self.assertEqual(payload["errors"], [])
                out = self.output_of(name, "JPEG_48px")
                read_back = subprocess.run(["exiftool", "-j", "-G1", "-a", "-warning", out],
                                           capture_output=True, text=True)
                self.assertEqual(read_back.returncode, 0, read_back.stderr)
                tags = json.loads(read_back.stdout)[0]
                self.assertEqual([k for k in tags if "Warning" in k or k.startswith("GPS:")], [], tags)
                written = subprocess.run(["exiftool", "-q", "-overwrite_original", "-Artist=Pixmoor test", out],
                                         capture_output=True, text=True)
                self.assertEqual((written.returncode, written.stderr), (0, ""))
                tags = exiftool(out)
                self.assertEqual(tags["IFD0:Artist"], "Pixmoor test")
                self.assertEqual(tags["IFD0:Make"], "Pixmoor")
                self.assertNotIn("GPS:GPSLatitude", tags)
                with Image.open(out) as image:
                    self.assertEqual(dict(image.getexif().get_ifd(0x8825)), {})

    def test_which_exif_segment_is_found(self):
        source_app1 = exif_segments(read(os.path.join(FIXTURES, "gps.jpg")))[0]
        xmp_first = read(os.path.join(FIXTURES, "xmp_first.jpg"))
        self.assertEqual([m for m, _ in segments(xmp_first)][:3], [0xE0, 0xE1, 0xE1])
        self.assertEqual(exif_segments(self.convert_one("xmp_first.jpg")), [source_app1])
        out = self.convert_one("exif_after_sof.jpg")
        self.assertEqual([m for m, _ in segments(out) if m == 0xE1], [], "EXIF behind the frame header is not read")

    def test_outputs_that_carry_no_exif(self):
        cases = [
            ("photo_exif.png", "JPEG_48px", {"keep_metadata": "all"}),
            ("gps.jpg", "JPEG_48px", {"output_format": "jpg"}),
            ("gps.jpg", "WebP_48px", {"output_format": "webp", "keep_metadata": "strip_gps"}),
            ("gps.jpg", "PNG_48px", {"output_format": "png"}),
            ("camera_le.tif", "AVIF_48px", {"output_format": "avif"}),
        ]
        for name, folder, overrides in cases:
            with self.subTest(name=name, **overrides):
                out = self.convert_one(name, folder, **overrides)
                if out[:2] == b"\xff\xd8":
                    self.assertEqual([m for m, _ in segments(out) if m == 0xE1], [])
                self.assertNotIn(b"Exif\0\0", out)
                self.assertNotIn(b"Test Camera 1", out)
                tags = exiftool(self.output_of(name, folder))
                self.assertEqual([k for k in tags if k.startswith(("IFD0:", "ExifIFD:", "GPS:"))], [])

    def test_wide_gamut_inputs_are_counted_once_each(self):
        cases = [
            ("adobe_rgb.jpg", 1),
            ("srgb_profile.jpg", 0),
            ("adobe_rgb_utf16.jpg", 1),
            ("plain.jpg", 0),
            ("prophoto.tif", 1),
            ("prophoto_utf16.tif", 1),
            ("camera_le.tif", 0),
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                payload = run_batch(request([self.copy(name)], sizes=[32, 48, 64]))
                self.assertEqual(payload["errors"], [])
                self.assertEqual(payload["adobe_rgb_count"], expected)
        everything = [self.copy(name) for name, _ in cases] + [self.copy("adobe_rgb_broken.jpg")]
        for format_only in [False, True]:
            with self.subTest(format_only=format_only):
                payload = run_batch(request(everything, sizes=[32, 48], format_only=format_only))
                self.assertEqual(payload["adobe_rgb_count"], 5, "the broken file stays counted")
                failed = [error["file"] for error in payload["errors"]]
                self.assertEqual(failed, [everything[-1]] * (1 if format_only else 2))
        # The count follows the content: the same Adobe RGB JPEG named .png is counted as well.
        renamed = self.copy("adobe_rgb.jpg", "adobe_rgb_named.png")
        self.assertEqual(run_batch(request([renamed]))["adobe_rgb_count"], 1)

    def test_tiff_exif_reaches_a_jpeg_output_in_its_byte_order(self):
        for name, order in [("camera_le.tif", b"II"), ("camera_be.tif", b"MM")]:
            with self.subTest(name=name):
                carried = exif_segments(self.convert_one(name))
                self.assertEqual(len(carried), 1)
                self.assertEqual(carried[0][10:12], order)
                tags = exiftool(self.output("JPEG_48px", os.path.splitext(name)[0] + ".jpg"))
                self.assertEqual(tags["IFD0:Make"], "Pixmoor")
                self.assertEqual(tags["IFD0:Model"], "Test Camera 1")
                self.assertEqual(tags["ExifIFD:DateTimeOriginal"], "2024:05:01 10:00:00")
                self.assertEqual(tags["InteropIFD:InteropIndex"], "R98")
                self.assertAlmostEqual(tags["GPS:GPSLatitude"], 35.658, places=3)
                self.assertEqual(tags["IFD0:ImageWidth"], 96, "the TIFF's own structure tags travel along")
                for dropped in ["IFD0:StripOffsets", "IFD0:StripByteCounts"]:
                    self.assertNotIn(dropped, tags)
                self.assertEqual(tags["File:ImageWidth"], 48)

        carried = exif_segments(self.convert_one("plain_le.tif"))
        self.assertEqual(len(carried), 1, "a TIFF without an EXIF directory still gives its IFD0")
        tags = exiftool(self.output("JPEG_48px", "plain_le.jpg"))
        self.assertEqual((tags["IFD0:ImageWidth"], tags["IFD0:ImageHeight"]), (96, 64))
        self.assertNotIn("ExifIFD:ExifVersion", tags)

        self.assertEqual(exif_segments(self.convert_one("description_large.tif")), [], "too large for one segment")
        kept = exif_segments(self.convert_one("description_small.tif"))
        self.assertEqual(len(kept), 1)
        self.assertIn(b"d" * 60000, kept[0])

        # The pixels are converted from the profile to sRGB: the profile must not travel as well.
        source = read(os.path.join(FIXTURES, "prophoto.tif"))
        self.assertIn(b"ProPhoto RGB", source)
        carried = exif_segments(self.convert_one("prophoto.tif"))
        self.assertEqual(len(carried), 1)
        self.assertFalse(b"ProPhoto RGB" in carried[0], "the profile tag travels in the EXIF block")
        tags = exiftool(self.output("JPEG_48px", "prophoto.jpg"))
        self.assertEqual(tags["IFD0:Make"], "Pixmoor")
        self.assertEqual([k for k in tags if k.startswith("ICC")], [])


def quadrant_colours(image):
    """The colour at the centre of each quadrant, in reading order."""
    image = image.convert("RGB")
    w, h = image.size
    return [image.getpixel((w * qx // 4, h * qy // 4)) for qy in (1, 3) for qx in (1, 3)]


def close(a, b):
    return all(abs(x - y) <= 24 for x, y in zip(a, b))


def decode(path):
    if path.endswith(".avif"):
        png = subprocess.run(["convert", path, "png:-"], capture_output=True, check=True).stdout
        return Image.open(io.BytesIO(png))
    return Image.open(path)


class Orientation(unittest.TestCase):
    """One table over all eight Orientation values and every kind of output."""

    OUTPUTS = [
        ("png", "all", "PNG", ".png"),
        ("webp", "all", "WebP", ".webp"),
        ("avif", "all", "AVIF", ".avif"),
        ("jpeg", "none", "JPEG", ".jpg"),
        ("jpg", "all", "JPEG", ".jpg"),
        ("jpeg", "strip_gps", "JPEG", ".jpg"),
        ("jpeg", "all", "JPEG", ".jpg"),
    ]

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pixmoor-orientation-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_outputs_without_the_tag_are_turned_upright(self):
        files = []
        for n in range(1, 9):
            files.append(os.path.join(self.dir, f"orient_{n}.jpg"))
            shutil.copy(os.path.join(FIXTURES, f"orient_{n}.jpg"), files[-1])
        for output_format, keep, label, extension in self.OUTPUTS:
            carries_tag = output_format == "jpeg" and keep != "none"
            for format_only in [True, False]:
                payload = run_batch(request(files, output_format=output_format, keep_metadata=keep,
                                            format_only=format_only, sizes=[48]))
                self.assertEqual(payload["errors"], [])
                folder = f"{label}_fmt" if format_only else f"{label}_48px"
                for n in range(1, 9):
                    with self.subTest(output_format=output_format, keep=keep, format_only=format_only, orientation=n):
                        source = Image.open(files[n - 1])
                        self.assertEqual(source.size, (96, 64))
                        out_path = os.path.join(self.dir, folder, f"orient_{n}{extension}")
                        out = decode(out_path)
                        upright = ImageOps.exif_transpose(source)
                        expected = source if carries_tag else upright
                        scale = 1 if format_only else 0.5
                        self.assertEqual(out.size, (int(expected.size[0] * scale), int(expected.size[1] * scale)))
                        self.assertTrue(all(close(a, b) for a, b in
                                            zip(quadrant_colours(out), quadrant_colours(expected))),
                                        (quadrant_colours(out), quadrant_colours(expected)))
                        if output_format.startswith("jp"):
                            tag = exif_segments(read(out_path))
                            self.assertEqual(bool(tag), carries_tag)
                        if carries_tag:
                            self.assertEqual(ImageOps.exif_transpose(out).size, upright.size if format_only else
                                             (upright.size[0] // 2, upright.size[1] // 2))


if __name__ == "__main__":
    unittest.main()
