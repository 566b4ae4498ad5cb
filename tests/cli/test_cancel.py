"""Stopping a running pixmoor-invoke with a signal: the first SIGINT or SIGTERM stops the batch
(jobs not started stay unstarted, running ones finish whole) and the process then ends by that
signal after its summary, completion event and answer; a second signal ends it at once."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from PIL import Image

from invoke import FIXTURES, INVOKE, all_files, resize_request

OK_LINE = re.compile(r"^\[quorvel\] OK    (.+) → (\d+)px  (\d+)ms$")
SUMMARY = re.compile(r"^\[quorvel\] 完了: (\d+)件処理 / 0件スキップ（HEIC:0含む）/ 0件エラー / AdobeRGB:0件  合計 ")


def wait_until_taken(pid, number):
    """Waits until the process has taken the signal sent to it: two of one kind sent before the
    first is taken would arrive as one."""
    while True:
        with open(f"/proc/{pid}/status") as status:
            pending = next(int(line.split()[1], 16) for line in status if line.startswith("ShdPnd:"))
        if not pending & (1 << (number - 1)):
            return


def start(request):
    # Unbuffered: communicate() reads the pipes themselves, so lines a buffered readline() had
    # already taken in beyond the one it returned would be lost.
    return subprocess.Popen([INVOKE, "resize_images", json.dumps({"req": request})],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)


class SignalStopsTheBatch(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="pixmoor-cancel-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def copies(self, fixture, count):
        files = []
        for i in range(count):
            files.append(os.path.join(self.folder, f"photo{i:03}.jpg"))
            shutil.copy(os.path.join(FIXTURES, fixture), files[-1])
        return files

    def outputs(self):
        """Every file the batch wrote, temporary ones included (they start with a dot)."""
        return [f for f in all_files(self.folder) if "/" in f]

    def test_first_signal_stops_starting_jobs_and_ends_by_that_signal(self):
        for stop in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=stop.name):
                shutil.rmtree(self.folder)
                os.mkdir(self.folder)
                files = self.copies("batch/photos/landscape.jpg", 200)
                proc = start(resize_request(files, [800]))
                # The signal goes in once the third progress event is out: the batch is running.
                seen = []
                while len(seen) < 3:
                    line = proc.stderr.readline()
                    self.assertTrue(line, "the batch ended before it was stopped")
                    seen.append(json.loads(line))
                proc.send_signal(stop)
                stdout, stderr = proc.communicate(timeout=120)

                self.assertEqual(proc.returncode, -stop, "ends by the signal, as the shell expects")
                lines = [*seen, *map(json.loads, stderr.decode().splitlines())]
                self.assertEqual(lines[-1], {"result": None})
                events = lines[:-1]
                self.assertEqual([e["event"] for e in events],
                                 ["resize://progress"] * (len(events) - 1) + ["resize://complete"])
                complete = events[-1]["payload"]
                done = complete["done"]
                self.assertTrue(complete["cancelled"])
                self.assertEqual((complete["total"], complete["errors"]), (200, []))
                self.assertLess(done, 200, "the batch was not stopped")
                self.assertEqual(len(events) - 1, done, "one progress event per finished job")

                # The outputs on disk are exactly the jobs logged OK, each whole; nothing temporary.
                log = stdout.decode().splitlines()
                ok = sorted(OK_LINE.match(line).group(1) for line in log[1:-1])
                self.assertEqual(len(ok), done)
                self.assertEqual(self.outputs(), [f"JPEG_800px/{name}" for name in ok])
                for name in self.outputs():
                    with Image.open(os.path.join(self.folder, name)) as image:
                        image.load()
                        self.assertEqual(image.size, (800, 533))
                summary = SUMMARY.match(log[-1])
                self.assertIsNotNone(summary, log[-1])
                self.assertEqual(int(summary.group(1)), done)

    def test_second_signal_ends_at_once(self):
        # PNG at level 9 from 2400 x 1600: each job runs for seconds, far longer than the gap
        # between the two signals, so only a process that does not wait ends before them. A tiny
        # photo among them ends first: when its progress event is out, the worker it freed has
        # taken a large one, so jobs are running when the signals come. Files start largest
        # first, so the tiny photo carries padding after its end to be the largest on disk.
        # The large ones are PNG files: a stop ends a JPEG's decode at once, and the jobs must
        # still be running when the second signal comes.
        files = []
        with Image.open(os.path.join(FIXTURES, "batch/photos/landscape.jpg")) as photo:
            for i in range(5):
                files.append(os.path.join(self.folder, f"photo{i:03}.png"))
                photo.save(files[-1], compress_level=1)
        files.insert(0, os.path.join(self.folder, "tiny.jpg"))
        Image.new("RGB", (8, 8), (90, 120, 200)).save(files[0])
        with open(files[0], "ab") as tiny:
            tiny.write(bytes(2 * os.path.getsize(files[1])))
        proc = start(resize_request(files, [1920], output_format="png", png_opts={"compression": 9}))
        self.assertIn("resize://progress", proc.stderr.readline().decode(), "a job has ended")
        proc.send_signal(signal.SIGINT)
        wait_until_taken(proc.pid, signal.SIGINT)
        proc.send_signal(signal.SIGINT)
        stdout, stderr = proc.communicate(timeout=60)

        self.assertEqual(proc.returncode, -signal.SIGINT)
        self.assertEqual(stderr, b"", "no completion event and no answer after the first job's: nothing was waited for")
        self.assertNotIn("完了", stdout.decode())
        # A job caught mid-write may leave its temporary file; a file under its own name is
        # always whole, because it only gets that name once written.
        for name in self.outputs():
            if not os.path.basename(name).startswith("."):
                with Image.open(os.path.join(self.folder, name)) as image:
                    image.load()

    def test_cancel_resize_in_a_process_of_its_own_has_nothing_to_stop(self):
        proc = subprocess.run([INVOKE, "cancel_resize"], capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual((proc.stdout, proc.stderr), (b"", b'{"result": null}\n'))


if __name__ == "__main__":
    unittest.main()
