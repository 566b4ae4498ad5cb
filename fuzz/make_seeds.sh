#!/usr/bin/env bash
# Seed corpora for the fuzz targets, one folder per target under OUTDIR, taken from the test
# fixtures (made here into OUTDIR/fixtures) and a few hand-written requests. Only files up to
# 200 KB are taken, so that every run stays fast.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: make_seeds.sh OUTDIR}
fixtures=$out/fixtures
bash "$here/../tests/fixtures/make_fixtures.sh" "$fixtures" >/dev/null

/usr/bin/python3 - "$fixtures" "$out" <<'PY'
import hashlib
import json
import os
import struct
import sys

fixtures, out = sys.argv[1], sys.argv[2]
LIMIT = 200 * 1024


def put(target, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def exif_segments(data):
    """Every APP1 "Exif" segment before the first scan, marker included."""
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker == 0xDA:
            return
        if marker == 0xE1 and data[at + 4:at + 10] == b"Exif\0\0":
            yield data[at:at + 2 + length]
        at += 2 + length


def kind(data):
    if data[:2] == b"\xff\xd8":
        return "jpeg"
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return "png"
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "webp"
    if data[:4] in (b"II*\0", b"MM\0*"):
        return "tiff"
    if data[:2] == b"\xff\x0a" or data[:12] == b"\0\0\0\x0cJXL \r\n\x87\n":
        return "jxl"
    if data[:6] in (b"GIF87a", b"GIF89a"):
        return "gif"
    if data[:2] == b"BM":
        return "bmp"
    if data[4:8] == b"ftyp":
        return "avif" if data[8:12] in (b"avif", b"avis") else "heif"
    return None


for root, _dirs, names in os.walk(fixtures):
    for name in names:
        path = os.path.join(root, name)
        if os.path.getsize(path) > LIMIT or name.startswith("."):
            continue
        data = open(path, "rb").read()
        found = kind(data)
        if found in ("jpeg", "png", "webp", "tiff"):
            put("fuzz_decode_image", data)
            put("fuzz_icc_profile_readers", data)
        if name.endswith(".icc"):
            put("fuzz_colour_transform", data)
        if found == "avif":
            put("fuzz_decode_avif", data)
        if found == "jxl":
            put("fuzz_decode_jxl", data)
        if found == "gif":
            put("fuzz_decode_gif", data)
        if found == "bmp":
            put("fuzz_decode_bmp", data)
        if found in ("avif", "heif"):
            put("fuzz_decode_heif", data)
        if found == "jpeg":
            put("fuzz_jpeg_metadata", data)
            for segment in exif_segments(data):
                put("fuzz_gps_removal", segment)
                put("fuzz_orientation", segment)
        if found == "tiff":
            put("fuzz_tiff_exif", data)
            put("fuzz_tiff_icc_profile", data)

request = {
    "files": ["/photos/a.jpg", "/photos/b.png"], "sizes": [800, 1920], "output_format": "jpeg",
    "quality_mode": "quality", "quality": 85, "target_kb": 500,
    "jpeg_opts": {"progressive": True, "chroma_subsampling": "4:2:2"}, "png_opts": {"compression": 6},
    "webp_opts": {"lossless": False}, "avif_opts": {"speed": 10}, "resample": "lanczos3",
    "keep_metadata": "all", "heic_skipped": 0, "format_only": False,
}
variants = [
    request,
    dict(request, output_format="webp", quality_mode="filesize", webp_opts={"lossless": True}),
    dict(request, format_only=True, keep_metadata="strip_gps", sizes=[]),
    dict(request, quality=85.5),
    dict(request, quality=256, sizes=[-1]),
    {k: v for k, v in request.items() if k != "files"},
]
for variant in variants:
    put("fuzz_request", json.dumps({"req": variant}).encode())
put("fuzz_request", b'{"req": null}')
PY

# Every target starts from at least one input.
for target in fuzz_request fuzz_jpeg_metadata fuzz_tiff_exif fuzz_tiff_icc_profile fuzz_gps_removal \
              fuzz_orientation fuzz_decode_image fuzz_decode_avif fuzz_icc_profile_readers fuzz_colour_transform \
              fuzz_decode_heif fuzz_decode_bmp fuzz_decode_gif fuzz_decode_jxl; do
  mkdir -p "$out/$target"
  if [ -z "$(ls -A "$out/$target")" ]; then printf 'x' > "$out/$target/empty-start"; fi
done
