"""HEIC, HEIF and AVIF inputs through whole batches: pixels against the libraries' own tools
(heif-convert for libheif, avifdec for libavif), photos upright whatever their boxes and tags, the
EXIF of a HEIC carried like a JPEG's with its Orientation set to 1, GPS removal, the wide-gamut
count, and the HEIC fallback of a libheif without an HEVC decoder."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

import numpy as np
from PIL import Image, ImageOps

from invoke import invoke, resize_request, run_batch

FIXTURES = os.path.join(os.environ["PIXMOOR_FIXTURE_DIR"], "heif")
# The upright picture of the orientation fixtures: one colour per quadrant.
QUADRANTS = [(220, 30, 30), (30, 200, 30), (30, 30, 220), (240, 240, 240)]
AVIF_TURNS = [f"avif_turn_{t}_{m}.avif" for t in range(4) for m in ("none", "0", "1")]


def request(files, sizes=(48,), **overrides):
    fields = {"quality": 95, "target_kb": 0, "jpeg_opts": {"progressive": False, "chroma_subsampling": "4:4:4"}}
    fields.update(overrides)
    return resize_request(files, sizes, **fields)


def rgb(path):
    """An 8-bit file's pixels as RGB floats, alpha composited over white."""
    with Image.open(path) as im:
        pixels = np.asarray(im.convert("RGBA"), dtype=float)
    colour, alpha = pixels[..., :3], pixels[..., 3:] / 255
    return colour * alpha + 255 * (1 - alpha)


def rgb16(path):
    """A 16-bit PNG (as heif-convert and avifdec write deeper images) rounded to 8 bits."""
    done = subprocess.run(["convert", path, "-depth", "16", "-endian", "MSB", "rgba:-"], capture_output=True,
                          check=True)
    with Image.open(path) as im:
        width, height = im.size
    pixels = np.frombuffer(done.stdout, dtype=">u2").reshape(height, width, 4).astype(float)
    colour, alpha = pixels[..., :3] * 255 / 65535, pixels[..., 3:] / 65535
    return np.round(colour * alpha + 255 * (1 - alpha))


def psnr(a, b):
    assert a.shape == b.shape, (a.shape, b.shape)
    mse = np.mean((a - b) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255 ** 2 / mse)


def quadrant_colours(pixels):
    h, w, _ = pixels.shape
    return [tuple(pixels[y, x]) for y in (h // 4, h * 3 // 4) for x in (w // 4, w * 3 // 4)]


def exiftool(path):
    done = subprocess.run(["exiftool", "-j", "-n", "-EXIF:all", "-Composite:GPSPosition", path],
                          capture_output=True, check=True)
    return json.loads(done.stdout)[0]


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pixmoor-heif-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def copy(self, name, as_name=None):
        path = os.path.join(self.dir, as_name or name)
        shutil.copy(os.path.join(FIXTURES, name), path)
        return path

    def reference(self, tool, path):
        """The file as the library's own tool decodes it, written to PNG."""
        out = os.path.join(self.dir, "reference-" + os.path.basename(path) + ".png")
        subprocess.run([tool, path, out], check=True, capture_output=True)
        return out


class AgainstTheLibrariesOwnTools(Folder):
    """Format-only PNG outputs against heif-convert and avifdec on the same file. The floor is
    45 dB: both sides run the same library, so all that differs is rounding deeper samples to
    8 bits (at most one level); a tile out of place, a misread stride, a wrong depth scale or a
    coarser chroma upsampling each cost far more (12-bit AVIF with libavif's default upsampling:
    26.5 dB, its red/white edges up to 77 levels off)."""

    FLOOR_DB = 45.0

    def convert(self, names):
        files = [self.copy(name) for name in names]
        payload = run_batch(request(files, output_format="png", format_only=True))
        self.assertEqual(payload["errors"], [])
        return {name: os.path.join(self.dir, "PNG_fmt", os.path.splitext(name)[0] + ".png") for name in names}

    def test_heic_grid_alpha_and_deep_against_heif_convert(self):
        names = ["grid.heic", "alpha.heic", "deep10.heic", "deep12.heic", "avif_no_pixi.avif"]
        outputs = self.convert(names)
        for name in names:
            with self.subTest(name):
                reference = self.reference("heif-convert", os.path.join(self.dir, name))
                expected = rgb16(reference) if name.startswith("deep") else rgb(reference)
                self.assertGreater(psnr(rgb(outputs[name]), expected), self.FLOOR_DB)

    def test_deep_avif_against_avifdec(self):
        names = ["avif_deep10.avif", "avif_deep12.avif"]
        outputs = self.convert(names)
        for name in names:
            with self.subTest(name):
                expected = rgb16(self.reference("avifdec", os.path.join(self.dir, name)))
                got = rgb(outputs[name])
                self.assertGreater(psnr(got, expected), self.FLOOR_DB)
                # The red and white stripes, where the default upsampling was up to 77 levels off.
                stripes = slice(0, got.shape[0] // 2)
                self.assertLessEqual(np.max(np.abs(got[stripes] - expected[stripes])), 2)


class Upright(Folder):
    """Every HEIC orientation (stored turned, with the matching boxes and EXIF tag; and the tag
    alone) and every AVIF irot x imir: PNG upright, JPEG "all" upright with no tag that turns."""

    def test_png_and_jpeg_outputs_show_the_upright_picture(self):
        heic = [f"orient_{n}.heic" for n in range(1, 9)] + [f"tag_only_{n}.heic" for n in range(1, 9)]
        files = [self.copy(name) for name in heic + AVIF_TURNS]
        for output_format, folder, extension in [("png", "PNG_48px", ".png"), ("jpeg", "JPEG_48px", ".jpg")]:
            payload = run_batch(request(files, output_format=output_format, keep_metadata="all"))
            self.assertEqual(payload["errors"], [])
            for name in heic + AVIF_TURNS:
                with self.subTest(output_format=output_format, file=name):
                    out = os.path.join(self.dir, folder, os.path.splitext(name)[0] + extension)
                    with Image.open(out) as im:
                        self.assertEqual(im.size, (48, 32))
                        # Viewers turn by the tag: what they show must be what was written.
                        self.assertEqual(ImageOps.exif_transpose(im).size, (48, 32))
                    colours = quadrant_colours(rgb(out))
                    for got, want in zip(colours, QUADRANTS):
                        self.assertTrue(all(abs(g - w) <= 16 for g, w in zip(got, want)), (colours, QUADRANTS))
                    if extension == ".jpg":
                        tags = exiftool(out)
                        if name.endswith(".heic"):
                            self.assertEqual(tags.get("Orientation"), 1, "the carried tag says upright")
                            self.assertEqual(tags.get("Model"), "Test Phone 1")
                        else:
                            self.assertNotIn("Orientation", tags, "AVIF inputs carry no EXIF")


class HeicExif(Folder):
    def test_strip_gps_keeps_the_camera_and_drops_the_position(self):
        source = self.copy("gps.heic")
        self.assertGreater(exiftool(source)["GPSLatitude"], 35, "the input carries a position")
        expected = {"all": True, "strip_gps": False}
        for keep, has_position in expected.items():
            with self.subTest(keep=keep):
                folder = os.path.join(self.dir, keep)
                os.makedirs(folder)
                path = shutil.copy(source, folder)
                run_batch(request([path], keep_metadata=keep))
                tags = exiftool(os.path.join(folder, "JPEG_48px", "gps.jpg"))
                for field, value in [("Make", "Pixmoor"), ("Model", "Test Phone 1"),
                                     ("DateTimeOriginal", "2024:05:01 10:00:00")]:
                    self.assertEqual(tags.get(field), value, field)
                for gps in ["GPSLatitude", "GPSLongitude", "GPSPosition"]:
                    self.assertEqual(gps in tags, has_position, gps)
        path = self.copy("gps.heic", "none.heic")
        run_batch(request([path], keep_metadata="none"))
        self.assertEqual(exiftool(os.path.join(self.dir, "JPEG_48px", "none.jpg")).get("Make"), None)

    def test_wide_gamut_heic_is_counted_once(self):
        files = [self.copy("adobe_rgb.heic"), self.copy("srgb.heic"), self.copy("no_alpha.heic")]
        payload = run_batch(request(files, sizes=[16, 32, 48]))
        self.assertEqual(payload["errors"], [])
        self.assertEqual(payload["adobe_rgb_count"], 1)


class PhoneFolder(Folder):
    def test_every_kind_is_listed_and_converted(self):
        names = {"a.heic": "orient_6.heic", "b.HEIF": "grid.heic", "c.hif": "alpha.heic",
                 "d.avif": "avif_turn_1_0.avif", "e.avif": "avif_no_pixi.avif"}
        for target, source in names.items():
            self.copy(source, target)
        shutil.copy(os.path.join(os.environ["PIXMOOR_FIXTURE_DIR"], "exif", "plain.jpg"), self.dir)
        found = invoke("expand_paths", {"paths": [self.dir]})
        self.assertEqual(found.result["heic_count"], 0)
        self.assertEqual([os.path.basename(f) for f in found.result["files"]],
                         ["a.heic", "b.HEIF", "c.hif", "d.avif", "e.avif", "plain.jpg"])
        payload = run_batch(request(found.result["files"], sizes=[40]))
        self.assertEqual((payload["done"], payload["skipped"], payload["errors"]), (6, 0, []))
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "JPEG_40px"))),
                         ["a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "plain.jpg"])

    def test_failures_name_their_reason(self):
        files = [self.copy("not_heif.heic"), self.copy("huge_dims.heic"), self.copy("truncated.heic")]
        payload = run_batch(request(files))
        reasons = {os.path.basename(e["file"]): e["reason"] for e in payload["errors"]}
        self.assertEqual(reasons["not_heif.heic"], "HEIF decode: Invalid input: No 'ftyp' box")
        self.assertEqual(reasons["huge_dims.heic"],
                         "Image too large to decode: 30000x30000 needs 5.0 GiB, above the 512 MiB limit")
        self.assertTrue(reasons["truncated.heic"].startswith("HEIF decode: "), reasons)


    def test_grid_or_frame_larger_than_declared_is_refused_before_it_is_allocated(self):
        """A few hundred bytes whose grid box says 30000x30000 over a small declared image: refused
        by libheif's size limit, not decoded at 5 GB first and then refused by the cap. A coded
        frame larger than declared is refused by the same rule on both libraries' routes."""
        for name in ["grid_claims_30000.heic", "avif_grid_claims_30000.avif", "frame_beyond_declared.heic",
                     "avif_frame_beyond_declared.avif"]:
            with self.subTest(name=name):
                path = self.copy(name)
                self.assertLess(os.path.getsize(path), 1000)
                answer = invoke("resize_images", {"req": request([path])})
                self.assertEqual(answer.status, 0, answer.stderr)
                errors = answer.events[-1][1]["errors"]
                self.assertEqual(len(errors), 1)
                self.assertNotIn("Image too large", errors[0]["reason"])
                self.assertLess(answer.peak_rss_mib, 200, errors[0]["reason"])
        reason = run_batch(request([self.copy("grid_claims_30000.heic")]))["errors"][0]["reason"]
        self.assertTrue(reason.startswith("HEIF decode: Memory allocation error: Security limit exceeded: Image "
                                          "size 30000x30000 exceeds the maximum image size"), reason)
        self.assertFalse(reason.endswith("\n"), "one line")
        for name in ["frame_beyond_declared.heic", "avif_frame_beyond_declared.avif"]:
            reason = run_batch(request([self.copy(name)]))["errors"][0]["reason"]
            self.assertEqual(reason, "HEIF decode: Memory allocation error: Security limit exceeded: Coded image "
                             "size 1024x1024 exceeds the maximum image size 129x129", name)


class HeicFallback(Folder):
    """pixmoor-invoke linked with an HEVC check that answers no, as on a system whose libheif
    has no HEVC decoder: HEIC and HEIF files are counted and left out, the rest is listed."""

    def test_heic_files_are_counted_not_listed(self):
        for name in ["a.jpg", "b.HEIC", "c.heif", "d.hif", "e.avif", "JPEG_800px/f.heic"]:
            os.makedirs(os.path.dirname(os.path.join(self.dir, name)), exist_ok=True)
            open(os.path.join(self.dir, name), "wb").close()
        found = invoke("expand_paths", {"paths": [self.dir, os.path.join(self.dir, "b.HEIC")]},
                       program=os.environ["PIXMOOR_INVOKE_WITHOUT_HEVC"])
        self.assertEqual(found.result, {"files": [os.path.join(self.dir, "a.jpg"), os.path.join(self.dir, "e.avif")],
                                        "heic_count": 4, "invalid_name_count": 0})


if __name__ == "__main__":
    unittest.main()
