#!/usr/bin/python3
"""How soon the page's strip shows its first picture after a drop of a 2,500-photo folder: the
same two calls the page makes, expand_paths on the folder, then make_thumbnails for the first 50
files it lists at the strip's size (72 pixels), timed from the start of the expansion to the first
thumbnail event and to the last.

usage: bench/first_thumbnail.py [--invoke PATH] [--photos DIR] [--files N] [--rounds N]
  --invoke PATH  the pixmoor-invoke to measure (default build/pixmoor-invoke)
  --photos DIR   where the 12 MP photo and the folder of links to it are made once and kept
                 (default ~/.cache/pixmoor-thumbnail-photos)
  --files N      photos in the folder (default 2500)
  --rounds N     drops measured; the median and the worst are printed (default 5)

The folder holds N hard links to one 4000x3000 JPEG (quality 92, 4:2:0), so its pages are in
the cache after the first round: the figures leave out the disk.
"""

import argparse
import json
import os
import statistics
import subprocess
import time

STRIP_FILES = 50
STRIP_EDGE = 72


def make_folder(photos, count):
    photo = os.path.join(photos, "photo-12mp.jpg")
    if not os.path.exists(photo):
        os.makedirs(photos, exist_ok=True)
        print(f"making {photo} (ImageMagick plasma; takes a while once)", flush=True)
        subprocess.run(["convert", "-size", "4000x3000", "-seed", "7", "plasma:fractal", "-quality", "92",
                        "-sampling-factor", "2x2", photo + ".tmp.jpg"], check=True)
        os.rename(photo + ".tmp.jpg", photo)
    folder = os.path.join(photos, f"folder-{count}")
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        link = os.path.join(folder, f"IMG_{i:05d}.jpg")
        if not os.path.exists(link):
            os.link(photo, link)
    return folder


def one_drop(invoke, folder):
    started = time.monotonic()
    expanded = subprocess.run([invoke, "expand_paths", json.dumps({"paths": [folder]})],
                              capture_output=True, check=True)
    files = json.loads(expanded.stderr.decode().splitlines()[-1])["result"]["files"]
    listed = time.monotonic()
    proc = subprocess.Popen([invoke, "make_thumbnails", json.dumps({"files": files[:STRIP_FILES], "size": STRIP_EDGE})],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    first = None
    for line in proc.stderr:
        item = json.loads(line)
        if item.get("event") == "thumbnail://ready":
            first = first or time.monotonic()
        elif "result" in item:
            answer = item["result"]
    proc.wait()
    last = time.monotonic()
    assert answer["made"] == min(STRIP_FILES, len(files)), answer
    return len(files), (listed - started) * 1000, (first - started) * 1000, (last - started) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--invoke", default="build/pixmoor-invoke")
    parser.add_argument("--photos", default=os.path.expanduser("~/.cache/pixmoor-thumbnail-photos"))
    parser.add_argument("--files", type=int, default=2500)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    folder = make_folder(args.photos, args.files)
    rounds = [one_drop(args.invoke, folder) for _ in range(args.rounds)]
    print(f"{rounds[0][0]} files listed; {min(STRIP_FILES, rounds[0][0])} thumbnails of {STRIP_EDGE} px; "
          f"ms from the start of the expansion (each call starts pixmoor-invoke):")
    for label, index in [("listed", 1), ("first thumbnail", 2), ("all thumbnails", 3)]:
        times = [r[index] for r in rounds]
        print(f"  {label:16} median {statistics.median(times):7.0f}   worst {max(times):7.0f}")


if __name__ == "__main__":
    main()
