"""Load: thousands of jobs in one batch, and two batches at once. Every job is counted exactly
once, the done values of each batch run 1..N, and memory stays bounded. Prints the time and
peak RSS of each run to stderr."""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

from invoke import INVOKE, Answer, resize_request

SIZES = [24, 16, 8]
# Small images at any count: the pool holds a few decoded images at a time, never the batch.
PEAK_RSS_LIMIT_MIB = 768


class Run:
    """One pixmoor-invoke started in the background, measured until it ends."""

    def __init__(self, files, folder):
        self.folder = folder
        self.out = open(os.path.join(folder, ".stdout"), "w+b")
        self.err = open(os.path.join(folder, ".stderr"), "w+b")
        args = json.dumps({"req": resize_request(files, SIZES, quality=80)})
        self.started = time.monotonic()
        self.proc = subprocess.Popen([INVOKE, "resize_images", args], stdout=self.out, stderr=self.err)

    def wait(self):
        _pid, status, usage = os.wait4(self.proc.pid, 0)
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        self.seconds = time.monotonic() - self.started
        self.peak_rss_mib = usage.ru_maxrss / 1024
        self.out.seek(0)
        self.err.seek(0)
        answer = Answer(self.proc.returncode, stderr=self.err.read().decode("utf-8", "replace"))
        answer.log_lines = self.out.read().decode("utf-8").splitlines()
        lines = answer.stderr.splitlines()
        for line in lines[:-1]:
            item = json.loads(line)
            answer.events.append((item["event"], item["payload"]))
        final = json.loads(lines[-1])
        answer.result, answer.error = final.get("result"), final.get("error")
        self.out.close()
        self.err.close()
        return answer


class Load(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pixmoor-load-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.sample = os.path.join(self.root, "sample.jpg")
        Image.frombytes("RGB", (40, 30), random.Random(9).randbytes(40 * 30 * 3)).save(self.sample, quality=85)

    def folder_of(self, name, count):
        folder = os.path.join(self.root, name)
        os.mkdir(folder)
        files = []
        for i in range(count):
            files.append(os.path.join(folder, f"image{i:04d}.jpg"))
            shutil.copyfile(self.sample, files[-1])
        return folder, files

    def check(self, run, answer, count, label):
        total = count * len(SIZES)
        print(f"\n{label}: {total} jobs in {run.seconds:.1f}s, peak RSS {run.peak_rss_mib:.0f} MiB",
              file=sys.stderr)
        self.assertEqual(answer.status, 0, answer.stderr[-2000:])
        self.assertIsNone(answer.result)
        progress = [payload for name, payload in answer.events if name == "resize://progress"]
        self.assertEqual(len(progress), total)
        self.assertEqual(sorted(p["done"] for p in progress), list(range(1, total + 1)),
                         "each done value exactly once")
        self.assertTrue(all(p["total"] == total for p in progress))
        self.assertEqual(answer.events[-1][0], "resize://complete")
        complete = answer.events[-1][1]
        self.assertEqual((complete["done"], complete["errors"]), (total, []))
        self.assertEqual(sum(" OK    " in line for line in answer.log_lines), total)
        for size in SIZES:
            outputs = os.listdir(os.path.join(run.folder, f"JPEG_{size}px"))
            self.assertEqual(len(outputs), count)
            self.assertFalse([name for name in outputs if name.startswith(".")])
        self.assertLess(run.peak_rss_mib, PEAK_RSS_LIMIT_MIB)

    def test_one_batch_of_two_thousand_images_at_three_sizes(self):
        folder, files = self.folder_of("big", 2000)
        run = Run(files, folder)
        self.check(run, run.wait(), 2000, "one batch")

    def test_two_batches_at_once(self):
        runs = []
        for name in ("first", "second"):
            folder, files = self.folder_of(name, 400)
            runs.append((Run(files, folder), len(files)))
        answers = [run.wait() for run, _ in runs]
        for (run, count), answer, label in zip(runs, answers, ("first of two", "second of two")):
            self.check(run, answer, count, label)


if __name__ == "__main__":
    unittest.main()
