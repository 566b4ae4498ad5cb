#!/usr/bin/python3
"""How long a stopped batch takes to end: from the stop to its resize://complete event, on photos of
12 to 24 megapixels. The stop is pixmoor-invoke's SIGINT, which asks the runner exactly what the
page's cancel_resize does; what follows is bounded by the longest job still running.

usage: bench/cancel_latency.py [--invoke PATH] [--photos DIR] [--rounds N]
  --invoke PATH  the pixmoor-invoke to measure (default build/pixmoor-invoke)
  --photos DIR   where the photos are made once and kept (default ~/.cache/pixmoor-cancel-photos)
  --rounds N     stops per scenario, each after a different number of finished jobs (default 5)

Each round copies 16 photos (four of each size) into a fresh folder, starts one batch, waits for
the n-th progress event (n = 1, 3, 5, ...), sends SIGINT and reads on until the completion event.
Printed per scenario: the stop-to-completion times (median and worst), the jobs that finished
after the stop, and the longest job of those (its own OK line), which bounds the wait.
"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
from invoke import resize_request  # noqa: E402

# Camera-like frame sizes: 12, 16, 20 and 24 megapixels.
PHOTOS = {"12mp": (4000, 3000), "16mp": (4896, 3264), "20mp": (5472, 3648), "24mp": (6000, 4000)}

SCENARIOS = {
    "jpeg 1920 (the page's default)": dict(sizes=[1920]),
    "jpeg 3840+1920+800": dict(sizes=[3840, 1920, 800]),
    "avif 1920 speed 10": dict(sizes=[1920], output_format="avif", avif_opts={"speed": 10}),
}

OK_LINE = re.compile(r"^\[quorvel\] OK    (.+) → (\d+)px  (\d+)ms$")


def make_photos(folder):
    os.makedirs(folder, exist_ok=True)
    for name, (width, height) in PHOTOS.items():
        path = os.path.join(folder, f"{name}.jpg")
        if os.path.exists(path):
            continue
        print(f"making {path} ({width}x{height}, ImageMagick plasma; takes a while once)", flush=True)
        subprocess.run(["convert", "-size", f"{width}x{height}", "-seed", str(width), "plasma:fractal",
                        "-quality", "92", path + ".tmp.jpg"], check=True)
        os.rename(path + ".tmp.jpg", path)


def one_round(invoke, photos, overrides, stop_after):
    folder = tempfile.mkdtemp(prefix="pixmoor-cancel-bench-")
    try:
        files = []
        for copy in range(4):
            for name in PHOTOS:
                files.append(os.path.join(folder, f"{name}-{copy}.jpg"))
                os.link(os.path.join(photos, f"{name}.jpg"), files[-1])
        request = resize_request(files, keep_metadata="none", **overrides)
        proc = subprocess.Popen([invoke, "resize_images", json.dumps({"req": request})],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        progress = 0
        while progress < stop_after:
            line = proc.stderr.readline()
            if not line:
                raise RuntimeError("the batch ended before the stop")
            progress += json.loads(line).get("event") == "resize://progress"
        stopped = time.monotonic()
        proc.send_signal(signal.SIGINT)
        after = []
        while True:
            line = proc.stderr.readline()
            if not line:
                raise RuntimeError("no completion event")
            item = json.loads(line)
            if item.get("event") == "resize://complete":
                waited = time.monotonic() - stopped
                complete = item["payload"]
                break
            after.append(item["payload"]["current_file"])
        stdout, _ = proc.communicate(timeout=600)
        # A job logs its OK line just before its progress event: the jobs that ended after the
        # stop own the last len(after) lines.
        ok = [int(m.group(3)) for m in map(OK_LINE.match, stdout.decode().splitlines()) if m]
        running_ms = max(ok[len(ok) - len(after):], default=0)
        return {"waited": waited, "finished_after": len(after), "running_ms": running_ms, "done": complete["done"],
                "total": complete["total"], "cancelled": complete["cancelled"]}
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    repo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--invoke", default=os.path.join(repo, "build", "pixmoor-invoke"))
    parser.add_argument("--photos", default=os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser(
        "~/.cache")), "pixmoor-cancel-photos"))
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    make_photos(args.photos)

    print(f"{'scenario':32} {'stop after':>10} {'waited s':>9} {'ran on':>6} {'longest running ms':>18}"
          f" {'done/total':>10}")
    for scenario, overrides in SCENARIOS.items():
        waits = []
        for round_number in range(args.rounds):
            stop_after = 1 + 2 * round_number
            result = one_round(args.invoke, args.photos, overrides, stop_after)
            assert result["cancelled"], result
            waits.append(result["waited"])
            print(f"{scenario:32} {stop_after:>10} {result['waited']:>9.2f} {result['finished_after']:>6}"
                  f" {result['running_ms']:>18} {result['done']:>5}/{result['total']:<4}", flush=True)
        print(f"{scenario:32} median {statistics.median(waits):.2f} s, worst {max(waits):.2f} s\n", flush=True)


if __name__ == "__main__":
    main()
