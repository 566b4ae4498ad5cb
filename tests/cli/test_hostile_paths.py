"""What a hostile request, file name or source folder can make a batch do: every path is the one
named, every log line stays one line, outputs land only in their own folder."""

import os
import shutil
import tempfile
import unittest

from PIL import Image

from invoke import all_files, resize


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="pixmoor-hostile-paths-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def image(self, *names, size=(120, 80)):
        path = self.path(*names)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        Image.new("RGB", size, (200, 60, 40)).save(path, "JPEG")
        return path


class Requests(Folder):
    def test_path_with_a_nul_byte_is_refused_before_anything_runs(self):
        self.image("a.jpg")
        answer = resize([self.path("a.jpg") + "\0/../b.png"], [32])
        self.assertEqual(answer.status, 1)
        self.assertEqual(answer.events, [])
        self.assertEqual(answer.error, "invalid args `req` for command `resize_images`: invalid value: string "
                         f'"{self.path("a.jpg")}\\0/../b.png", expected a path without NUL bytes')
        self.assertEqual(all_files(self.folder), ["a.jpg"])

    def test_size_given_twice_runs_once(self):
        self.image("a.jpg")
        answer = resize([self.path("a.jpg")], [64, 32, 64, 64, 32])
        self.assertEqual(answer.status, 0, answer.stderr)
        progress = [payload for name, payload in answer.events if name == "resize://progress"]
        self.assertEqual(sorted((p["done"], p["total"]) for p in progress), [(1, 2), (2, 2)])
        self.assertEqual(answer.events[-1][1]["done"], 2)
        self.assertEqual(all_files(self.folder), ["JPEG_32px/a.jpg", "JPEG_64px/a.jpg", "a.jpg"])


if __name__ == "__main__":
    unittest.main()
