"""Where outputs go and what they are called: no output lost to another of its batch, a chosen
destination with the dropped tree below it, name templates, files already there, file dates,
and nothing written outside the folders asked for."""

import os
import shutil
import tempfile
import threading
import unittest

from PIL import Image

from invoke import all_files, invoke, resize


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="pixmoor-places-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def image(self, *names, size=(120, 80), colour=(200, 60, 40)):
        path = self.path(*names)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        Image.new("RGB", size, colour).save(path)
        return path

    def folder_at(self, *names):
        path = self.path(*names)
        os.makedirs(path, exist_ok=True)
        return path

    def run_ok(self, files, sizes=(32,), **overrides):
        answer = resize(files, sizes, **overrides)
        self.assertEqual((answer.status, answer.error), (0, None), answer.stderr)
        return answer

    def outputs(self, answer):
        return [(p["current_file"], p["output"], p["skipped"]) for n, p in answer.events if n == "resize://progress"]


class SameOutputInOneBatch(Folder):
    def test_two_stems_both_written_the_later_numbered_and_named_and_a_rerun_overwrites(self):
        png = self.image("a.png", colour=(255, 0, 0))
        tif = self.image("a.tif", colour=(0, 0, 255))
        answer = self.run_ok([png, tif])
        self.assertEqual(all_files(self.folder), ["JPEG_32px/a (2).jpg", "JPEG_32px/a.jpg", "a.png", "a.tif"])
        # The first in job order keeps the name, whichever finished first.
        self.assertEqual(Image.open(self.path("JPEG_32px", "a.jpg")).getpixel((5, 5))[0] > 200, True)
        self.assertEqual(Image.open(self.path("JPEG_32px", "a (2).jpg")).getpixel((5, 5))[2] > 200, True)
        self.assertEqual(sorted(self.outputs(answer)), [
            ("a.png", self.path("JPEG_32px", "a.jpg"), False),
            ("a.tif", self.path("JPEG_32px", "a (2).jpg"), False),
        ])
        self.assertEqual(sum(line.startswith("[quorvel] OK    ") for line in answer.log_lines), 2)
        self.assertIn(f"[quorvel] NAMED a.tif → 32px  {self.path('JPEG_32px', 'a (2).jpg')}", answer.log_lines)

        self.run_ok([png, tif])
        self.assertEqual(all_files(self.folder), ["JPEG_32px/a (2).jpg", "JPEG_32px/a.jpg", "a.png", "a.tif"])

    def test_files_of_two_folders_meet_in_the_destination(self):
        dest = self.folder_at("dest")
        first, second = self.image("x", "a.jpg"), self.image("y", "a.jpg")
        self.run_ok([first, second], output_dir=dest)
        self.assertEqual(all_files(dest), ["JPEG_32px/a (2).jpg", "JPEG_32px/a.jpg"])


class Destination(Folder):
    def test_dropped_tree_is_mirrored_and_single_files_go_to_the_top(self):
        dest = self.folder_at("dest")
        trip = self.path("photos", "trip")
        files = [self.image("photos", "trip", "day1", "a.jpg"), self.image("photos", "trip", "day1", "sub", "b.png"),
                 self.image("photos", "trip", "c.jpg"), self.image("loose", "d.jpg")]
        answer = self.run_ok(files, (32, 64), output_dir=dest, source_roots=[trip])
        self.assertEqual(all_files(dest), [
            "JPEG_32px/d.jpg", "JPEG_32px/trip/c.jpg", "JPEG_32px/trip/day1/a.jpg", "JPEG_32px/trip/day1/sub/b.jpg",
            "JPEG_64px/d.jpg", "JPEG_64px/trip/c.jpg", "JPEG_64px/trip/day1/a.jpg", "JPEG_64px/trip/day1/sub/b.jpg",
        ])
        # Nothing beside the inputs.
        self.assertEqual([f for f in all_files(self.path("photos")) if "JPEG_" in f], [])
        self.assertIn(("a.jpg", os.path.join(dest, "JPEG_64px/trip/day1/a.jpg"), False), self.outputs(answer))

    def test_format_only_and_null_keys_keep_todays_places(self):
        src = self.image("a.png")
        self.run_ok([src], output_dir=None, source_roots=None, name_template=None, if_exists=None, keep_dates=None,
                    format_only=True, output_format="webp")
        self.assertEqual(all_files(self.folder), ["WebP_fmt/a.webp", "a.png"])

    def test_refused_before_the_batch_starts(self):
        self.image("a.jpg")
        a_file = self.image("plain.png")
        read_only = self.folder_at("read-only")
        os.chmod(read_only, 0o555)
        cases = [
            ({"output_dir": self.path("missing")}, f"出力先のフォルダーがありません: {self.path('missing')}"),
            ({"output_dir": a_file}, f"出力先はフォルダーではありません: {a_file}"),
            ({"output_dir": "relative/dir"},
             'invalid args `req` for command `resize_images`: invalid value: string "relative/dir", '
             "expected an absolute folder path"),
            ({"name_template": "{name}/x"},
             'invalid args `req` for command `resize_images`: invalid value: string "{name}/x", '
             'expected a name template (a file name cannot hold "/")'),
            ({"name_template": "{stem}"},
             'invalid args `req` for command `resize_images`: invalid value: string "{stem}", '
             "expected a name template (unknown placeholder {stem})"),
            ({"name_template": "{name"},
             'invalid args `req` for command `resize_images`: invalid value: string "{name", '
             'expected a name template ("{" and "}" stand only around a placeholder)'),
            ({"name_template": ""},
             'invalid args `req` for command `resize_images`: invalid value: string "", '
             "expected a name template (the name would be empty)"),
            ({"if_exists": "replace"},
             'invalid args `req` for command `resize_images`: invalid value: string "replace", '
             'expected one of "overwrite", "skip", "number"'),
            ({"keep_dates": "yes"},
             'invalid args `req` for command `resize_images`: invalid type: string "yes", expected a boolean'),
        ]
        if os.geteuid() != 0:
            cases.append(({"output_dir": read_only}, f"出力先のフォルダーに書き込めません: {read_only}"))
        for overrides, text in cases:
            with self.subTest(overrides=overrides):
                answer = resize([self.path("a.jpg")], [32], **overrides)
                self.assertEqual((answer.status, answer.error, answer.events, answer.log_lines), (1, text, [], []))
        self.assertEqual([f for f in all_files(self.folder) if "JPEG_" in f], [])


class StayingInside(Folder):
    def test_links_and_climbing_roots_never_lead_out_of_the_destination(self):
        dest = self.folder_at("dest")
        outside = self.folder_at("outside")
        src = self.image("photos", "trip", "day1", "a.jpg")
        os.symlink(outside, os.path.join(dest, "JPEG_32px"))
        answer = resize([src], [32], output_dir=dest)
        self.assertEqual(answer.events[-1][1]["errors"], [{
            "file": src,
            "reason": f"Output folder {dest}/JPEG_32px is a symbolic link leading out of the destination folder",
            "kind": None}])

        os.symlink(outside, os.path.join(self.folder_at("dest", "JPEG_64px"), "trip"))
        answer = resize([src], [64], output_dir=dest, source_roots=[self.path("photos", "trip")])
        self.assertEqual(answer.events[-1][1]["errors"][0]["reason"],
                         f"Output folder {dest}/JPEG_64px/trip is a symbolic link leading out of the destination folder")

        # A link inside the destination that stays in it is used.
        os.symlink(self.folder_at("dest", "kept"), os.path.join(dest, "JPEG_16px"))
        self.run_ok([src], [16], output_dir=dest)
        self.assertEqual(all_files(os.path.join(dest, "kept")), ["a.jpg"])

        climbing = self.path("photos", "trip", "..", "trip", "day1", "a.jpg")
        answer = resize([climbing], [32], output_dir=self.folder_at("dest2"), source_roots=[self.path("photos")])
        self.assertEqual(answer.events[-1][1]["errors"][0]["reason"],
                         f"Output path of {climbing} would leave the destination folder")
        self.assertEqual(all_files(outside), [])
        self.assertEqual(all_files(self.path("dest2")), [])


class FilesAlreadyThere(Folder):
    def test_each_policy(self):
        src = self.image("a.png", colour=(0, 255, 0))
        for policy, files, skipped in [
            ("overwrite", ["JPEG_32px/a.jpg", "a.png"], 0),
            ("skip", ["JPEG_32px/a.jpg", "a.png"], 1),
            ("number", ["JPEG_32px/a (2).jpg", "JPEG_32px/a.jpg", "a.png"], 0),
        ]:
            with self.subTest(policy=policy):
                shutil.rmtree(self.path("JPEG_32px"), True)
                existing = os.path.join(self.folder_at("JPEG_32px"), "a.jpg")
                with open(existing, "wb") as f:
                    f.write(b"earlier")
                answer = self.run_ok([src], if_exists=policy)
                self.assertEqual(all_files(self.folder), files)
                self.assertEqual(answer.events[-1][1]["skipped"], skipped)
                self.assertEqual(answer.events[-1][1]["skipped_existing"], skipped)
                with open(existing, "rb") as f:
                    kept = f.read() == b"earlier"
                self.assertEqual(kept, policy != "overwrite")
                if policy == "skip":
                    self.assertIn(f"[quorvel] SKIP  a.png → 32px  既にあるため書きませんでした: {existing}",
                                  answer.log_lines)
                    self.assertEqual(self.outputs(answer), [("a.png", None, True)])
                    self.assertIn("1件スキップ（HEIC:0含む）", answer.log_lines[-1])

    def test_two_batches_racing_on_one_folder_lose_nothing_and_tear_nothing(self):
        files = [self.image(f"p{i}.png", size=(600, 400), colour=(i * 20, 90, 160)) for i in range(6)]
        for policy, copies in [("number", 2), ("skip", 1)]:
            with self.subTest(policy=policy):
                shutil.rmtree(self.path("JPEG_300px"), True)
                answers = []
                threads = [threading.Thread(target=lambda: answers.append(resize(files, [300], if_exists=policy)))
                           for _ in range(2)]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
                self.assertEqual([a.status for a in answers], [0, 0])
                written = all_files(self.path("JPEG_300px"))
                self.assertEqual(len(written), 6 * copies, written)
                for name in written:
                    with Image.open(self.path("JPEG_300px", name)) as output:
                        output.load()
                        self.assertEqual(output.size, (300, 200))
                skipped = sum(a.events[-1][1]["skipped_existing"] for a in answers)
                self.assertEqual(skipped, 6 if policy == "skip" else 0)


class WholeTrees(Folder):
    def test_every_depth_once_without_hidden_output_or_looping_folders(self):
        trip = self.path("trip")
        for names in [("a.jpg",), ("day1", "b.png"), ("day1", "deep", "c.webp"), ("day2", "d.jpg"),
                      (".cache", "hidden.jpg"), ("day1", "JPEG_800px", "earlier.jpg"), ("WebP_fmt", "old.webp")]:
            self.image("trip", *names)
        os.symlink(trip, self.path("trip", "day1", "back-up"))  # a loop
        os.symlink(self.path("trip", "day2"), self.path("trip", "again"))  # a folder listed already
        expected = [os.path.join(trip, name) for name in ("a.jpg", "day1/b.png", "day1/deep/c.webp", "day2/d.jpg")]

        for paths in ([trip], [trip, self.path("trip", "day1")]):
            answer = invoke("expand_paths", {"paths": paths, "recursive": True})
            self.assertEqual(answer.result, {"files": expected, "heic_count": 0, "invalid_name_count": 0})
        for args in ({"paths": [trip]}, {"paths": [trip], "recursive": False}, {"paths": [trip], "recursive": None}):
            self.assertEqual(invoke("expand_paths", args).result["files"], [os.path.join(trip, "a.jpg")])
        self.assertEqual(invoke("expand_paths", {"paths": [trip], "recursive": 1}).error,
                         "invalid args `recursive` for command `expand_paths`: invalid type: integer `1`, expected a boolean")

        # Listed deep, written beside each file in its own folder.
        self.run_ok(expected, [16])
        self.assertEqual([f for f in all_files(trip) if "JPEG_16px" in f], [
            "JPEG_16px/a.jpg", "day1/JPEG_16px/b.jpg", "day1/deep/JPEG_16px/c.jpg", "day2/JPEG_16px/d.jpg"])


class NamesAndDates(Folder):
    def test_templates(self):
        src = self.image("IMG_1.png", size=(120, 80))
        for template, name in [
            ("{name}", "IMG_1.jpg"),
            ("{name}_{size}", "IMG_1_32.jpg"),
            ("{width}x{height}-{name}", "32x21-IMG_1.jpg"),
            ("{format} {name}", "JPEG IMG_1.jpg"),
            ("fixed", "fixed.jpg"),
        ]:
            with self.subTest(template=template):
                shutil.rmtree(self.path("JPEG_32px"), True)
                self.run_ok([src], name_template=template)
                self.assertEqual(all_files(self.path("JPEG_32px")), [name])

    def test_dates_kept_only_when_asked(self):
        src = self.image("a.png")
        os.utime(src, ns=(1_500_000_000_123_456_789, 1_600_000_000_987_654_321))
        self.run_ok([src], keep_dates=True)
        kept, read = os.stat(self.path("JPEG_32px", "a.jpg")), os.stat(src)
        # Reading the input may move its access time; the output takes it as it then is.
        self.assertEqual((kept.st_atime_ns, kept.st_mtime_ns), (read.st_atime_ns, 1_600_000_000_987_654_321))
        self.run_ok([src], [16])
        self.assertNotEqual(os.stat(self.path("JPEG_16px", "a.jpg")).st_mtime_ns, 1_600_000_000_987_654_321)


if __name__ == "__main__":
    unittest.main()
