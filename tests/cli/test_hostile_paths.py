"""What a hostile request, file name or source folder can make a batch do: every path is the one
named, every log line stays one line, outputs land only in their own folder."""

import os
import re
import shutil
import subprocess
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



OK_LINE = re.compile(r"^\[quorvel\] OK    (.+) → (\d+)px  (\d+)ms$")


class FileNames(Folder):
    def test_each_job_is_one_log_line_and_one_valid_event_whatever_its_name(self):
        names = {
            # file name: how the log line shows it
            "new\nline.jpg": "new\\nline.jpg",
            "cr\r[quorvel] OK    forged.jpg → 32px  0ms.jpg": "cr\\r[quorvel] OK    forged.jpg → 32px  0ms.jpg",
            "esc\x1b[31mred\x07.jpg": "esc\\x1b[31mred\\x07.jpg",
            "tab\there.jpg": "tab\\there.jpg",
            "-dash.jpg": "-dash.jpg",
        }
        for name in names:
            self.image(name)
        answer = resize([self.path(name) for name in names], [32])
        self.assertEqual(answer.status, 0, answer.stderr)
        self.assertEqual(len(answer.log_lines), len(names) + 2, answer.log_lines)
        shown = [OK_LINE.match(line) for line in answer.log_lines[1:-1]]
        self.assertTrue(all(shown), answer.log_lines)
        self.assertEqual(sorted(m.group(1) for m in shown), sorted(names.values()))
        progress = [payload["current_file"] for name, payload in answer.events if name == "resize://progress"]
        self.assertEqual(sorted(progress), sorted(names))
        stems = sorted(os.path.join("JPEG_32px", os.path.splitext(name)[0] + ".jpg") for name in names)
        self.assertEqual(sorted(f for f in all_files(self.folder) if f.startswith("JPEG_32px")), stems)


    def test_output_name_of_255_bytes_is_written(self):
        name = "x" * 251 + ".jpg"
        self.image(name)
        answer = resize([self.path(name)], [32])
        self.assertEqual(answer.events[-1][1]["errors"], [])
        self.assertEqual(os.listdir(self.path("JPEG_32px")), [name])


class OutputFolders(Folder):
    """Someone who may write into a shared source folder must not be able to make a batch write
    anywhere else."""

    def reasons(self, answer):
        self.assertEqual(answer.status, 0, answer.stderr)
        return [entry["reason"] for entry in answer.events[-1][1]["errors"]]

    def test_output_folder_that_is_a_symbolic_link_is_used_only_when_it_stays_inside(self):
        outside = tempfile.mkdtemp(prefix="pixmoor-elsewhere-")
        self.addCleanup(shutil.rmtree, outside, True)
        refused = "Output folder {} is a symbolic link leading out of its input's folder"
        cases = [
            # link target, where the output lands (None: refused)
            (outside, None),
            (os.path.relpath(outside, self.path("case1")), None),
            (".", None),
            ("inner", "inner/a.jpg"),
            ("hop", None),  # inside, but a link leading out again
        ]
        for target, lands in cases:
            with self.subTest(target=target):
                src = self.path(f"case{cases.index((target, lands))}")
                self.image(os.path.basename(src), "a.jpg")
                os.mkdir(os.path.join(src, "inner"))
                os.symlink(outside, os.path.join(src, "hop"))
                link = os.path.join(src, "JPEG_32px")
                os.symlink(target, link)
                answer = resize([os.path.join(src, "a.jpg")], [32])
                if lands is None:
                    self.assertEqual(self.reasons(answer), [refused.format(link)])
                    self.assertEqual(sorted(os.listdir(src)), ["JPEG_32px", "a.jpg", "hop", "inner"])
                    self.assertEqual(os.listdir(os.path.join(src, "inner")), [])
                else:
                    self.assertEqual(self.reasons(answer), [])
                    self.assertTrue(os.path.isfile(os.path.join(src, lands)))
                self.assertEqual(os.listdir(outside), [])
                self.assertEqual(os.readlink(link), target)

    def test_symbolic_link_where_the_output_goes_is_replaced_not_written_through(self):
        victim = self.path("victim.jpg")
        with open(victim, "wb") as out:
            out.write(b"precious")
        self.image("src", "a.jpg")
        os.mkdir(self.path("src", "JPEG_32px"))
        os.symlink(victim, self.path("src", "JPEG_32px", "a.jpg"))
        answer = resize([self.path("src", "a.jpg")], [32])
        self.assertEqual(self.reasons(answer), [])
        output = self.path("src", "JPEG_32px", "a.jpg")
        self.assertFalse(os.path.islink(output))
        with Image.open(output) as image:
            self.assertEqual(image.size, (32, 21))
        with open(victim, "rb") as kept:
            self.assertEqual(kept.read(), b"precious")

    def test_temporary_files_of_ended_runs_are_removed_by_the_next_batch(self):
        ended = subprocess.Popen(["true"])
        ended.wait()
        folder = self.path("JPEG_32px")
        os.mkdir(folder)
        left = {
            f".pixmoor-{ended.pid}-0.part": False,  # its writer is gone: removed
            f".pixmoor-{os.getpid()}-7.part": True,  # a running writer's: kept
            ".pixmoor-x-1.part": True,  # not a name the program gives
            ".notes.part": True,
        }
        for name in left:
            with open(os.path.join(folder, name), "wb") as out:
                out.write(b"partial")
        self.image("a.jpg")
        answer = resize([self.path("a.jpg")], [32])
        self.assertEqual(self.reasons(answer), [])
        expected = sorted([name for name, kept in left.items() if kept] + ["a.jpg"])
        self.assertEqual(sorted(os.listdir(folder)), expected)


if __name__ == "__main__":
    unittest.main()
