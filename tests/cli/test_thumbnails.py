"""make_thumbnails through pixmoor-invoke: small upright pictures of the dropped files, one event
per file, with the failure's text for a file that cannot be read."""

import base64
import os
import shutil
import tempfile
import unittest

from PIL import Image, ImageOps

from invoke import FIXTURES, invoke


def pixels(payload):
    raw = base64.b64decode(payload["rgb"])
    return Image.frombytes("RGB", (payload["width"], payload["height"]), raw)


def mean_difference(a, b):
    pairs = zip(a.tobytes(), b.tobytes())
    return sum(abs(x - y) for x, y in pairs) / (a.width * a.height * 3)


class Thumbnails(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pixmoor-cli-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def copy(self, *parts):
        path = os.path.join(self.dir, parts[-1])
        shutil.copy(os.path.join(FIXTURES, *parts), path)
        return path

    def test_each_file_is_sent_upright_at_its_size_or_with_its_failure(self):
        # A large JPEG (shrunk in its DCT), one turned by its EXIF tag, a PNG smaller than the
        # size (never enlarged), and two files that are no image.
        large = os.path.join(self.dir, "large.jpg")
        gradient = Image.linear_gradient("L").resize((3000, 2000))
        Image.merge("RGB", (gradient, gradient.transpose(Image.Transpose.FLIP_TOP_BOTTOM), gradient)).save(large, quality=90)
        turned = self.copy("exif", "orient_6.jpg")
        small = self.copy("formats", "picture.png")
        empty = os.path.join(self.dir, "empty.jpg")
        open(empty, "wb").close()
        text = os.path.join(self.dir, "notes.png")
        with open(text, "w") as f:
            f.write("not an image")

        files = [large, turned, small, empty, text]
        answer = invoke("make_thumbnails", {"files": files, "size": 96})
        self.assertEqual(answer.status, 0, answer.stderr)
        self.assertEqual(answer.result, {"made": 3, "failed": 2, "superseded": False})
        self.assertEqual([name for name, _ in answer.events], ["thumbnail://ready"] * 5)
        sent = {payload["file"]: payload for _, payload in answer.events}
        self.assertEqual(sorted(sent), sorted(files))

        for path, size in [(large, (96, 64)), (turned, (64, 96)), (small, (61, 37))]:
            payload = sent[path]
            self.assertEqual((payload["width"], payload["height"], payload["error"]), (*size, None), path)
            with Image.open(path) as source:
                expected = ImageOps.exif_transpose(source).convert("RGB").resize(size, Image.Resampling.BOX)
            self.assertLess(mean_difference(pixels(payload), expected), 8, path)

        self.assertEqual(sent[empty], {"file": empty, "width": 0, "height": 0, "rgb": "",
                                       "error": "The image format could not be determined"})
        self.assertEqual(sent[text]["error"], "The image format could not be determined")
        self.assertEqual(answer.log_lines, [])

    def test_arguments_are_checked(self):
        for args, text in [
            ({"files": []}, "invalid args `size` for command `make_thumbnails`: "
                            "command make_thumbnails missing required key size"),
            ({"files": [], "size": 0}, "invalid args `size` for command `make_thumbnails`: "
                                       "invalid value: integer `0`, expected 1 to 512"),
            ({"files": [], "size": 513}, "invalid args `size` for command `make_thumbnails`: "
                                         "invalid value: integer `513`, expected 1 to 512"),
        ]:
            answer = invoke("make_thumbnails", args)
            self.assertEqual((answer.status, answer.error, answer.events), (1, text, []), args)
        answer = invoke("make_thumbnails", {"files": [], "size": 64})
        self.assertEqual((answer.status, answer.result), (0, {"made": 0, "failed": 0, "superseded": False}))


if __name__ == "__main__":
    unittest.main()
