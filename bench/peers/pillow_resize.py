"""Runs a job list through Pillow on one thread: JPEG draft mode (DCT scaling to at least the
target size), then resize with LANCZOS. The benchmark starts two of these at once.

PNG at zlib level 6 with Pillow's adaptive row filters.

usage: /usr/bin/python3 pillow_resize.py JOBS_TSV
  JOBS_TSV lines: input, output, width, height, long edge; the output's extension picks the format.
"""

import os
import sys

from PIL import Image


def save(image, output):
    if output.endswith(".jpg"):
        image.save(output, "JPEG", quality=85, subsampling=2, progressive=False, optimize=False)
    elif output.endswith(".png"):
        image.save(output, "PNG", compress_level=6)
    elif output.endswith(".webp"):
        image.save(output, "WEBP", quality=85, method=4)
    else:
        sys.exit(f"pillow: no encoder for {output}")


def main(jobs_file):
    with open(jobs_file) as lines:
        jobs = [line.rstrip("\n").split("\t") for line in lines if line.strip()]
    for source, output, width, height, _ in jobs:
        size = (int(width), int(height))
        os.makedirs(os.path.dirname(output), exist_ok=True)
        with Image.open(source) as image:
            image.draft("RGB", size)
            save(image.convert("RGB").resize(size, Image.LANCZOS), output)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
