"""Sizes by width, height, percentage, box to fit in and box to fill, through pixmoor-invoke: the
exact dimensions and folders of every mode on every kind of input and route, the centred cut of a
fill, and each route's pixels against a resample of the crop done in floating point."""

import os
import shutil
import tempfile
import unittest

import numpy
from PIL import Image, ImageOps

from invoke import all_files, resize

# mode, its numbers, the folder label of a PNG output
MODES = {
    "long_edge": ({"sizes": [600]}, "PNG_600px"),
    "width": ({"sizes": [500]}, "PNG_w500"),
    "height": ({"sizes": [400]}, "PNG_h400"),
    "percent": ({"sizes": [50]}, "PNG_50pct"),
    "fit": ({"boxes": [[600, 300]]}, "PNG_600x300"),
    "fill": ({"boxes": [[500, 500]]}, "PNG_500x500_crop"),
}

# The output dimensions of each mode on each input. PNG outputs carry no EXIF, so the turned photo
# is turned upright: its outputs are sized as seen.
EXPECTED = {
    # name: (long_edge, width, height, percent, fit, fill)
    "landscape.jpg": ((600, 400), (500, 333), (600, 400), (600, 400), (450, 300), (500, 500)),
    "portrait.jpg": ((400, 600), (500, 750), (267, 400), (400, 600), (200, 300), (500, 500)),
    "square.jpg": ((600, 600), (500, 500), (400, 400), (500, 500), (300, 300), (500, 500)),
    "small.jpg": ((300, 200), (300, 200), (300, 200), (150, 100), (300, 200), (200, 200)),
    "turned.jpg": ((400, 600), (500, 750), (267, 400), (400, 600), (200, 300), (500, 500)),
    "cmyk.jpg": ((600, 400), (500, 333), (600, 400), (600, 400), (450, 300), (500, 500)),
    "landscape.png": ((600, 400), (500, 333), (600, 400), (600, 400), (450, 300), (500, 500)),
}
# A JPEG output keeps the Orientation tag and the stored pixels: sized as seen, turned back.
TURNED_KEEPING_ITS_TAG = ((600, 400), (750, 500), (400, 267), (600, 400), (300, 200), (500, 500))


def smooth(width, height, seed):
    """A photo-like image without detail finer than a few pixels, so a JPEG of it keeps it."""
    y, x = numpy.mgrid[0:height, 0:width].astype(numpy.float64)
    channels = [128 + 60 * numpy.sin(x / (23 + 7 * c + seed) + c) * numpy.cos(y / (31 + 5 * c) - seed)
                + 40 * numpy.sin((x + y) / 57.0 + c) for c in range(3)]
    return Image.fromarray(numpy.clip(numpy.dstack(channels), 0, 255).astype(numpy.uint8), "RGB")


def make_inputs(folder):
    smooth(1200, 800, 1).save(os.path.join(folder, "landscape.jpg"), quality=95)
    smooth(800, 1200, 2).save(os.path.join(folder, "portrait.jpg"), quality=95)
    smooth(1000, 1000, 3).save(os.path.join(folder, "square.jpg"), quality=95)
    smooth(300, 200, 4).save(os.path.join(folder, "small.jpg"), quality=95)
    # Stored 1200 x 800 with Orientation 6: seen 800 x 1200.
    exif = Image.Exif()
    exif[0x0112] = 6
    smooth(1200, 800, 5).save(os.path.join(folder, "turned.jpg"), quality=95, exif=exif)
    smooth(1200, 800, 6).convert("CMYK").save(os.path.join(folder, "cmyk.jpg"), quality=95)
    smooth(1200, 800, 7).save(os.path.join(folder, "landscape.png"))
    # Its centred square starts at column 201, between two chroma samples: the rows are read.
    smooth(1203, 800, 8).save(os.path.join(folder, "odd.jpg"), quality=95)


def run_mode(files, mode, metadata="all", output_format="png", chroma="4:4:4"):
    numbers, _folder = MODES[mode]
    sizes = numbers.get("sizes", [])
    extra = {"boxes": numbers["boxes"]} if "boxes" in numbers else {}
    # JPEG outputs at their best, for a fair comparison of pixels
    jpeg = {"quality": 100, "jpeg_opts": {"progressive": False, "chroma_subsampling": chroma}}
    return resize(files, sizes, output_format=output_format, resize_mode=mode, keep_metadata=metadata, **jpeg,
                  **extra)


def pixels(image):
    return numpy.asarray(image.convert("RGB")).astype(numpy.float64)


def psnr(a, b):
    mse = numpy.mean((a - b) ** 2)
    return float("inf") if mse == 0 else 10 * numpy.log10(255.0**2 / mse)


def float_resample(image, box, size):
    """`box` of `image` resampled to `size` with Lanczos in floating point, channel by channel."""
    bands = [band.convert("F").resize(size, Image.LANCZOS, box=box) for band in image.convert("RGB").split()]
    return numpy.dstack([numpy.asarray(band, dtype=numpy.float64) for band in bands]).clip(0, 255)


class ResizeModes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="pixmoor-modes-")
        make_inputs(cls.folder)
        cls.files = [os.path.join(cls.folder, name) for name in EXPECTED]
        cls.scratch = tempfile.mkdtemp(prefix="pixmoor-modes-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_every_mode_on_every_input_gives_its_dimensions_and_folder(self):
        for index, mode in enumerate(MODES):
            with self.subTest(mode=mode):
                answer = run_mode(self.files, mode)
                self.assertEqual(answer.status, 0, answer.stderr)
                folder = MODES[mode][1]
                for name, sizes in EXPECTED.items():
                    output = os.path.join(self.folder, folder, os.path.splitext(name)[0] + ".png")
                    with Image.open(output) as image:
                        self.assertEqual(image.size, sizes[index], f"{name} in {folder}")
                self.assertTrue(any(f"→ {folder[4:]}  " in line for line in answer.log_lines), answer.log_lines)
                # The Orientation 6 photo streamed with its tag kept.
                turned = os.path.join(self.folder, "turned.jpg")
                answer = run_mode([turned], mode, output_format="jpeg")
                self.assertEqual(answer.status, 0, answer.stderr)
                with Image.open(os.path.join(self.folder, "JPEG" + folder[3:], "turned.jpg")) as image:
                    self.assertEqual(image.size, TURNED_KEEPING_ITS_TAG[index], f"turned.jpg in JPEG{folder[3:]}")
                    self.assertEqual(image.getexif().get(0x0112), 6)
        # The folders of each mode hold its outputs and nothing else.
        outputs = [f for f in all_files(self.folder) if "/" in f]
        folders = [folder for _n, folder in MODES.values()]
        self.assertEqual(sorted({f.split("/")[0] for f in outputs}), sorted(folders + ["JPEG" + f[3:] for f in folders]))

    def test_each_route_matches_a_float_resample_of_the_crop(self):
        # landscape.jpg and portrait.jpg: the window of the streamed planes, to RGB and to 4:2:0
        # JPEG; odd.jpg: of the streamed rows; turned.jpg to PNG: turned whole; to JPEG: streamed
        # with its tag; landscape.png and cmyk.jpg: whole; small.jpg: cut, not resampled.
        cases = [("landscape.jpg", "fill", "png"), ("landscape.jpg", "fill", "jpeg 4:2:0"), ("portrait.jpg", "fill", "png"),
                 ("odd.jpg", "fill", "png"), ("portrait.jpg", "fit", "png"),
                 ("turned.jpg", "fill", "png"), ("turned.jpg", "width", "jpeg"), ("turned.jpg", "fill", "jpeg"),
                 ("landscape.png", "fill", "png"), ("cmyk.jpg", "fill", "png"), ("small.jpg", "fill", "png"),
                 ("square.jpg", "percent", "png")]
        for name, mode, output_format in cases:
            with self.subTest(name=name, mode=mode, output_format=output_format):
                work = tempfile.mkdtemp(dir=self.scratch)
                path = shutil.copy(os.path.join(self.folder, name), work)
                output_format, _, chroma = output_format.partition(" ")
                answer = run_mode([path], mode, output_format=output_format, chroma=chroma or "4:4:4")
                self.assertEqual(answer.status, 0, answer.stderr)
                label, extension = ("PNG", ".png") if output_format == "png" else ("JPEG", ".jpg")
                output = os.path.join(work, label + MODES[mode][1][3:], os.path.splitext(name)[0] + extension)
                with Image.open(output) as out:
                    made = pixels(out)
                with Image.open(path) as source:
                    source.load()
                    # The pixels stay as stored where the output keeps the tag.
                    seen = source if output_format == "jpeg" else ImageOps.exif_transpose(source)
                    height, width = made.shape[:2]
                    box = centred_box(seen.size, (width, height)) if mode == "fill" else (0, 0) + seen.size
                    expected = float_resample(seen, box, (width, height))
                self.assertGreaterEqual(psnr(made, expected), 40.0)

    def test_a_fill_keeps_the_centre_and_nothing_outside_it(self):
        # 1200 x 800 filled to 500 x 500: the columns 200 to 999 survive. A green frame lies just
        # inside them, red just outside: the output's edges are green, and no red reaches it.
        image = Image.new("RGB", (1200, 800), (255, 0, 0))
        image.paste((0, 255, 0), (200, 0, 1000, 800))
        image.paste((128, 128, 128), (216, 16, 984, 784))
        work = tempfile.mkdtemp(dir=self.scratch)
        path = os.path.join(work, "framed.png")
        image.save(path)
        for mode, box in (("fill", [500, 500]), ("fill", [100, 100])):
            with self.subTest(box=box):
                answer = resize([path], [], output_format="png", resize_mode=mode, boxes=[box])
                self.assertEqual(answer.status, 0, answer.stderr)
                folder = f"PNG_{box[0]}x{box[1]}_crop"
                with Image.open(os.path.join(work, folder, "framed.png")) as out:
                    made = pixels(out)
                self.assertEqual(made.shape[:2], (box[1], box[0]))
                self.assertLess(made[:, :, 0].max(), 140, "no red from outside the window")
                for edge in (made[:, 0], made[:, -1], made[0, :], made[-1, :]):
                    self.assertLess(edge[:, 0].mean(), 8)
                    self.assertGreater(edge[:, 1].mean(), 200)

    def test_nonsense_refuses_the_request_with_its_reason(self):
        cases = [({"resize_mode": "fill"}, "resize_mode \"fill\" needs at least one box in `boxes`"),
                 ({"resize_mode": "fit", "boxes": [[0, 1080]]},
                  "invalid value: sequence, expected a box [width, height] of 1 pixel or more each"),
                 ({"resize_mode": "percent", "sizes": [150]}, "a percentage in `sizes` is 1 to 100, not 150"),
                 ({"resize_mode": "crop"}, "invalid value: string \"crop\", expected one of \"long_edge\", "
                                           "\"width\", \"height\", \"percent\", \"fit\", \"fill\"")]
        for overrides, error in cases:
            with self.subTest(overrides=overrides):
                answer = resize([self.files[0]], **overrides)
                self.assertEqual(answer.status, 1)
                self.assertEqual(answer.error, "invalid args `req` for command `resize_images`: " + error)


def centred_box(image_size, output_size):
    """The centred window of the output's proportions, as the program cuts it: one edge whole."""
    width, height = image_size
    aspect = output_size[0] / output_size[1]
    if width > height * aspect:
        cut = min(width, int(height * aspect + 0.5))
        return ((width - cut) // 2, 0, (width - cut) // 2 + cut, height)
    cut = min(height, int(width / aspect + 0.5))
    return (0, (height - cut) // 2, width, (height - cut) // 2 + cut)


if __name__ == "__main__":
    unittest.main()
