"""Faults of the output side: a folder that cannot be made, a folder that refuses writes, a full
disk, and two jobs writing one name. Each fault is its jobs' error; nothing partial stays."""

import os
import pathlib
import random
import shutil
import subprocess
import tempfile
import unittest

from PIL import Image

from invoke import all_files, resize


def write_noise(path, size, seed, **save_args):
    """Noise does not compress, so its outputs are as large as the pixels make them."""
    width, height = size
    Image.frombytes("RGB", size, random.Random(seed).randbytes(width * height * 3)).save(path, **save_args)


def mount(*args):
    """Runs mount; the error text when it cannot (not root, or no mount rights here)."""
    if os.geteuid() != 0:
        return "mounting needs root"
    proc = subprocess.run(["mount", *args], capture_output=True, text=True)
    return None if proc.returncode == 0 else proc.stderr.strip() or f"mount exited {proc.returncode}"


def hidden_files(folder):
    return [f for f in all_files(folder) if os.path.basename(f).startswith(".")]


class OutputFaults(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="pixmoor-faults-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def reasons(self, answer):
        self.assertEqual(answer.status, 0, answer.stderr)
        name, complete = answer.events[-1]
        self.assertEqual(name, "resize://complete")
        return sorted((os.path.basename(e["file"]), e["reason"]) for e in complete["errors"])

    def test_file_standing_where_the_output_folder_goes(self):
        for name in ("a.jpg", "b.jpg"):
            write_noise(self.path(name), (60, 40), name)
        open(self.path("JPEG_30px"), "w").close()
        answer = resize([self.path("a.jpg"), self.path("b.jpg")], [30, 20])
        self.assertEqual(self.reasons(answer), [("a.jpg", "File exists (os error 17)"),
                                                ("b.jpg", "File exists (os error 17)")])
        self.assertEqual(os.path.getsize(self.path("JPEG_30px")), 0, "the file in the way is left alone")
        self.assertEqual(sorted(os.listdir(self.path("JPEG_20px"))), ["a.jpg", "b.jpg"])

    def test_read_only_output_folder(self):
        write_noise(self.path("a.jpg"), (60, 40), 1)
        blocked = self.path("JPEG_30px")
        os.mkdir(blocked)
        if os.geteuid() == 0:
            # Permissions do not stop root; a read-only bind mount of the folder does.
            error = mount("--bind", blocked, blocked)
            if error:
                self.skipTest(f"a read-only output folder needs a bind mount: {error}")
            self.addCleanup(subprocess.run, ["umount", blocked])
            error = mount("-o", "remount,bind,ro", blocked)
            if error:
                self.skipTest(f"the bind mount cannot be made read-only: {error}")
            expected = "Read-only file system (os error 30)"
        else:
            os.chmod(blocked, 0o555)
            self.addCleanup(os.chmod, blocked, 0o755)
            expected = "Permission denied (os error 13)"
        answer = resize([self.path("a.jpg")], [30, 20])
        self.assertEqual(self.reasons(answer), [("a.jpg", expected)])
        self.assertEqual(os.listdir(blocked), [])
        self.assertEqual(os.listdir(self.path("JPEG_20px")), ["a.jpg"])

    def test_disk_full_leaves_no_partial_file(self):
        disk = self.path("disk")
        os.mkdir(disk)
        error = mount("-t", "tmpfs", "-o", "size=64k", "tmpfs", disk)
        if error:
            self.skipTest(f"a full disk needs a small tmpfs: {error}")
        self.addCleanup(subprocess.run, ["umount", disk])
        # A small JPEG whose pixels come out as a PNG far larger than the disk.
        write_noise(os.path.join(disk, "big.jpg"), (220, 160), 2, quality=20)
        write_noise(os.path.join(disk, "small.jpg"), (16, 16), 3)
        free_before = shutil.disk_usage(disk).free
        answer = resize([os.path.join(disk, "big.jpg"), os.path.join(disk, "small.jpg")], [800],
                        output_format="png", format_only=True)
        self.assertEqual(self.reasons(answer), [("big.jpg", "No space left on device (os error 28)")])
        self.assertEqual(all_files(disk), ["PNG_fmt/small.png", "big.jpg", "small.jpg"])
        with Image.open(os.path.join(disk, "PNG_fmt", "small.png")) as image:
            image.load()
        self.assertGreater(shutil.disk_usage(disk).free, free_before - 16 * 1024,
                           "the failed write gave its space back")

    def test_two_jobs_meeting_at_one_name_both_leave_their_whole_file(self):
        # a.png and a.tif both become JPEG_fmt/a.jpg; their pixels differ. The later job in the
        # request's order takes "a (2).jpg".
        write_noise(self.path("a.png"), (900, 600), 4)
        write_noise(self.path("a.tif"), (900, 600), 5)
        references = {}
        for name in ("a.png", "a.tif"):
            alone = self.path("alone-" + name)
            os.mkdir(alone)
            shutil.copy(self.path(name), alone)
            self.assertEqual(self.reasons(resize([os.path.join(alone, name)], [800], format_only=True)), [])
            references[name] = pathlib.Path(alone, "JPEG_fmt", "a.jpg").read_bytes()
        self.assertNotEqual(references["a.png"], references["a.tif"])

        for attempt in range(4):
            with self.subTest(attempt=attempt):
                answer = resize([self.path("a.png"), self.path("a.tif")], [800], format_only=True)
                self.assertEqual(self.reasons(answer), [])
                self.assertEqual(sorted(os.listdir(self.path("JPEG_fmt"))), ["a (2).jpg", "a.jpg"])
                self.assertEqual(pathlib.Path(self.path("JPEG_fmt", "a.jpg")).read_bytes(), references["a.png"])
                self.assertEqual(pathlib.Path(self.path("JPEG_fmt", "a (2).jpg")).read_bytes(), references["a.tif"])
                shutil.rmtree(self.path("JPEG_fmt"))
        self.assertEqual(hidden_files(self.folder), [])

if __name__ == "__main__":
    unittest.main()
