"""PNG encoding of a real photo at 1920 px, Pixmoor's encoder beside Pillow's, on the same pixels.

Resizes a corpus photo to 1920 on the longer edge with Pillow, times Pillow's PNG save at level 6
(zlib, adaptive row filters), then runs the kernel benchmark's PNG encoder on the same pixels.
Both on one thread; both outputs' sizes are printed.

usage: /usr/bin/python3 bench/png_encode.py KERNEL_BENCH PHOTO.jpg [ROUNDS]
  e.g. bench/png_encode.py build-bench/bench/pixmoor_kernel_bench ~/.cache/pixmoor-bench-corpus/jpeg/09_life.jpg
"""

import csv
import io
import os
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image


def main(kernel_bench, photo, rounds=7):
    with Image.open(photo) as image:
        scale = 1920 / max(image.size)
        size = (round(image.width * scale), round(image.height * scale))
        pixels = image.convert("RGB").resize(size, Image.LANCZOS)

    times = []
    for _ in range(rounds):
        out = io.BytesIO()
        start = time.perf_counter()
        pixels.save(out, "PNG", compress_level=6)
        times.append(time.perf_counter() - start)
    pillow_ms = statistics.median(times) * 1000
    pillow_bytes = out.getbuffer().nbytes

    with tempfile.TemporaryDirectory() as folder:
        ppm = os.path.join(folder, "photo.ppm")
        pixels.save(ppm)
        result = subprocess.run(
            [kernel_bench, "--benchmark_filter=BM_PngLevel6Photo", f"--benchmark_repetitions={rounds}",
             "--benchmark_report_aggregates_only=true", "--benchmark_format=csv"],
            env={**os.environ, "PIXMOOR_BENCH_PPM": ppm}, check=True, capture_output=True, text=True)
    rows = list(csv.DictReader(line for line in result.stdout.splitlines() if line.startswith(("name,", '"BM_'))))
    row = next(r for r in rows if r["name"].endswith("_median"))
    pixmoor_ms = float(row["real_time"])
    pixmoor_bytes = int(float(row["bytes"]))

    print(f"{os.path.basename(photo)} at {size[0]}x{size[1]}, PNG level 6, one thread, median of {rounds}")
    print(f"  pillow   {pillow_ms:7.1f} ms  {pillow_bytes:>9} bytes")
    print(f"  pixmoor  {pixmoor_ms:7.1f} ms  {pixmoor_bytes:>9} bytes  ({pillow_ms / pixmoor_ms:.2f}x Pillow's speed, "
          f"{pixmoor_bytes / pillow_bytes:.3f} of its size)")


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], *(int(a) for a in sys.argv[3:]))
