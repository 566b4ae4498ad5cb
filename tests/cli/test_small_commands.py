"""expand_paths, open_folder, get_settings_path and get_system_info through pixmoor-invoke."""

import json
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

INVOKE = os.environ["PIXMOOR_INVOKE"]


def invoke(command, args=None, env=None):
    """Runs one command; returns (exit status, events, final line as a dict)."""
    argv = [INVOKE, command] + ([json.dumps(args)] if args is not None else [])
    done = subprocess.run(argv, capture_output=True, env=env, timeout=60)
    lines = [json.loads(line) for line in done.stderr.decode().splitlines() if line.strip()]
    return done.returncode, lines[:-1], lines[-1]


class TempFolder(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pixmoor-cli-small-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def make(self, relative, folder=False):
        path = os.path.join(self.root, relative)
        if folder:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(b"x")
        return path


class ExpandPaths(TempFolder):
    def test_folder_is_listed_one_level_and_output_folders_skipped(self):
        names = ["a.jpg", "b.HEIC", "c.txt", "IMG_2.JPG", "sub/d.jpg", "JPEG_1920px/e.jpg", "JPEG_1920px/f.heic"]
        for name in names:
            self.make("drop/" + name)
        drop = os.path.join(self.root, "drop")
        status, events, final = invoke("expand_paths", {"paths": [drop + "/", drop + "/a.jpg"]})
        self.assertEqual(status, 0)
        self.assertEqual(events, [])
        self.assertEqual(list(final["result"]), ["files", "heic_count", "invalid_name_count"])
        # Debian's libheif decodes HEVC: HEIC files are images like any other (test_heif.py has the
        # fallback that counts them). a.jpg, dropped with its folder, is listed once.
        self.assertEqual(final["result"]["files"], [drop + "/IMG_2.JPG", drop + "/a.jpg", drop + "/b.HEIC"])
        self.assertEqual(final["result"]["heic_count"], 0)

    def test_name_that_is_not_utf8_is_counted_not_listed(self):
        drop = self.make("drop", folder=True)
        with open(os.path.join(os.fsencode(drop), b"\xff\xfe.png"), "wb") as out:
            out.write(b"x")
        self.make("drop/a.png")
        status, _, final = invoke("expand_paths", {"paths": [drop]})
        self.assertEqual(status, 0)
        self.assertEqual(final["result"], {"files": [drop + "/a.png"], "heic_count": 0, "invalid_name_count": 1})

    def test_nothing_found_is_an_empty_answer(self):
        for paths in [[], [os.path.join(self.root, "missing"), ""], [self.make("PNG_fmt", folder=True)]]:
            with self.subTest(paths=paths):
                status, _, final = invoke("expand_paths", {"paths": paths})
                self.assertEqual((status, final), (0, {"result": {"files": [], "heic_count": 0,
                                                                  "invalid_name_count": 0}}))

    def test_path_with_a_nul_byte_names_nothing(self):
        image = self.make("drop/a.jpg")
        status, _, final = invoke("expand_paths", {"paths": [image + "\0/b.png", os.path.dirname(image) + "\0"]})
        self.assertEqual((status, final), (0, {"result": {"files": [], "heic_count": 0, "invalid_name_count": 0}}))

    def test_argument_errors(self):
        cases = [
            ({}, "command expand_paths missing required key paths"),
            ({"paths": "x"}, 'invalid type: string "x", expected a sequence'),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                text = "invalid args `paths` for command `expand_paths`: " + reason
                self.assertEqual(invoke("expand_paths", args)[::2], (1, {"error": text}))


class OpenFolder(TempFolder):
    """A stand-in xdg-open first on PATH writes its arguments, one per line, to a record file,
    and what each of its open descriptors leads to to a second one."""

    def setUp(self):
        super().setUp()
        self.record = os.path.join(self.root, "record")
        self.descriptors = os.path.join(self.root, "descriptors")
        script = self.make("bin/xdg-open")
        with open(script, "w") as out:
            out.write("#!/usr/bin/python3\n"
                      "import json, os, sys\n"
                      "def keep(path, text):\n"
                      "    with open(path + '.part', 'w') as out:\n"
                      "        out.write(text)\n"
                      "    os.rename(path + '.part', path)\n"
                      "fds = {}\n"
                      "for fd in range(1024):\n"
                      "    try:\n"
                      "        fds[fd] = os.readlink(f'/proc/self/fd/{fd}')\n"
                      "    except OSError:\n"
                      "        pass\n"
                      f"keep({self.descriptors!r}, json.dumps(fds))\n"
                      f"keep({self.record!r}, ''.join(arg + '\\n' for arg in sys.argv[1:]))\n")
        os.chmod(script, stat.S_IRWXU)
        fake_first = os.path.join(self.root, "bin") + os.pathsep + os.environ.get("PATH", "")
        self.env = dict(os.environ, PATH=fake_first)

    def wait_for_record(self, limit=10.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if os.path.exists(self.record):
                with open(self.record) as recorded:
                    return recorded.read()
            time.sleep(0.02)
        return None

    def test_existing_path_is_handed_over_as_one_argument(self):
        folder = self.make("my 'odd' \"folder\" $HOME", folder=True)
        # A file is shown in the folder that holds it, not opened.
        for path, shown in [(folder, folder), (self.make("photo 1.jpg"), self.root)]:
            with self.subTest(path=path):
                if os.path.exists(self.record):
                    os.remove(self.record)
                status, _, final = invoke("open_folder", {"path": path}, env=self.env)
                self.assertEqual((status, final), (0, {"result": None}))
                self.assertEqual(self.wait_for_record(), shown + "\n")

    def test_file_manager_holds_none_of_the_callers_descriptors(self):
        # Output read through pipes, as `$(pixmoor-invoke open_folder ...)` does, plus a
        # descriptor handed down without close-on-exec: the file manager must keep neither, or
        # the caller waits for it to exit.
        spare_read, spare_write = os.pipe()
        self.addCleanup(os.close, spare_read)
        argv = [INVOKE, "open_folder", json.dumps({"path": self.root})]
        with subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=self.env, pass_fds=[spare_write]) as proc:
            os.close(spare_write)
            _out, err = proc.communicate(timeout=60)
        self.assertEqual(json.loads(err.decode().splitlines()[-1]), {"result": None})
        self.assertEqual(self.wait_for_record(), self.root + "\n")
        with open(self.descriptors) as recorded:
            descriptors = json.load(recorded)
        self.assertEqual(descriptors, {"0": "/dev/null", "1": "/dev/null", "2": "/dev/null"})

    def test_relative_path_that_starts_with_a_dash_is_no_option(self):
        self.make("-n", folder=True)
        argv = [INVOKE, "open_folder", json.dumps({"path": "-n"})]
        done = subprocess.run(argv, capture_output=True, env=self.env, cwd=self.root, timeout=60)
        self.assertEqual(json.loads(done.stderr.decode().splitlines()[-1]), {"result": None})
        self.assertEqual(self.wait_for_record(), "./-n\n")

    def test_deleted_folder_or_a_path_with_a_nul_byte_starts_nothing(self):
        deleted = self.make("deleted", folder=True)
        os.rmdir(deleted)
        for path in [deleted, self.root + "\0/deleted"]:
            with self.subTest(path=path):
                status, _, final = invoke("open_folder", {"path": path}, env=self.env)
                self.assertEqual((status, final), (0, {"result": None}))
                self.assertIsNone(self.wait_for_record(limit=0.3))

    def test_errors(self):
        empty_bin = self.make("empty-bin", folder=True)
        argument_error = "invalid args `path` for command `open_folder`: "
        cases = [
            ({"path": self.root}, dict(os.environ, PATH=empty_bin), "No such file or directory (os error 2)"),
            ({}, self.env, argument_error + "command open_folder missing required key path"),
            ({"path": 5}, self.env, argument_error + "invalid type: integer `5`, expected a string"),
        ]
        for args, env, text in cases:
            with self.subTest(args=args):
                self.assertEqual(invoke("open_folder", args, env=env)[::2], (1, {"error": text}))


class SettingsAndSystemInfo(unittest.TestCase):
    def test_settings_file_is_beside_the_executable(self):
        folder = os.path.dirname(os.path.realpath(INVOKE))
        if not os.access(folder, os.W_OK):
            self.skipTest("the executable's folder is read-only")
        status, _, final = invoke("get_settings_path")
        self.assertEqual((status, final), (0, {"result": os.path.join(folder, "settings.json")}))

    def test_processor_count_is_at_least_one(self):
        status, _, final = invoke("get_system_info")
        self.assertEqual(status, 0)
        self.assertEqual(list(final["result"]), ["cpu_cores"])
        self.assertIsInstance(final["result"]["cpu_cores"], int)
        self.assertGreaterEqual(final["result"]["cpu_cores"], 1)


if __name__ == "__main__":
    unittest.main()
