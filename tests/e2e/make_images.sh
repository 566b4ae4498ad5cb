#!/usr/bin/env bash
# The photos the end-to-end scenarios drop, written into OUTDIR: small (1200x800) so a whole
# run stays quick, with a pattern so a broken resize shows. Pixels come from Pillow, EXIF and
# GPS from exiftool, HEIC from heif-enc and AVIF from avifenc, the Adobe RGB profile from the
# Debian package icc-profiles-free.
set -euo pipefail
out=${1:?usage: make_images.sh OUTDIR}
mkdir -p "$out"
adobe=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
[ -f "$adobe" ] || { echo "missing colour profile $adobe (scripts/install-deps.sh)" >&2; exit 1; }

ADOBE=$adobe OUT=$out /usr/bin/python3 - <<'PY'
import os
from PIL import Image

out = os.environ["OUT"]
W, H = 1200, 800


def photo(shade):
    im = Image.new("RGB", (W, H), (shade, 120, 255 - shade))
    # A lighter block in the top-left quarter.
    im.paste((250, 250, 200), (0, 0, W // 2, H // 2))
    return im


photo(40).save(f"{out}/photo.jpg", quality=90)
photo(200).save(f"{out}/adobe.jpg", quality=90, icc_profile=open(os.environ["ADOBE"], "rb").read())
photo(160).save(f"{out}/adobe.tif", icc_profile=open(os.environ["ADOBE"], "rb").read())
photo(90).save(f"{out}/photo.png")
photo(140).save(f"{out}/anim.gif")
# Fine grain makes the AV1 encoder work hard: a few of these at a middle AVIF speed keep a batch
# running for seconds, long enough to act on it while it runs.
Image.effect_noise((W, H), 60).convert("RGB").save(f"{out}/noise.jpg", quality=92)
# The scan cut short: the file still starts like a JPEG but cannot be decoded.
whole = open(f"{out}/photo.jpg", "rb").read()
open(f"{out}/truncated.jpg", "wb").write(whole[: len(whole) // 3])
PY

cp "$out/photo.jpg" "$out/gps.jpg"
exiftool -q -overwrite_original -Make=Pixmoor -Model="E2E Camera" -DateTimeOriginal="2024:05:01 10:00:00" \
  -GPSLatitude=35.658 -GPSLatitudeRef=N -GPSLongitude=139.745 -GPSLongitudeRef=E "$out/gps.jpg"

# A HEIC with camera fields and an Orientation tag of 6 but no rotation box: HEIF readers follow
# the boxes, so it shows landscape, and a JPEG that carries its EXIF must say 1.
heif-enc -q 80 -o "$out/photo.heic" "$out/photo.png" >/dev/null
exiftool -q -overwrite_original -Make=Pixmoor -Model="E2E Phone" -Orientation#=6 "$out/photo.heic"
avifenc -s 10 "$out/photo.png" "$out/photo.avif" >/dev/null
