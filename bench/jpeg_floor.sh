#!/usr/bin/env bash
# The floor of the batch benchmark's JPEG scenario, from libjpeg-turbo's own tjbench on this
# machine: every corpus photo decoded once at full size (plain chroma upsampling, one thread, as
# the jobs of one file share one decode), plus its 1920 and 800 outputs encoded (quality 85,
# 4:2:0, baseline, timed per pixel), the whole split evenly over the workers. No resampling, no file writes, no
# process start: what a batch cannot go below with these libraries.
#
# usage: bench/jpeg_floor.sh [-c CORPUS_DIR] [-w WORKERS]
#   -c  corpus folder (default ~/.cache/pixmoor-bench-corpus, made by bench/batch.sh)
#   -w  workers the work is split over (default 2, as in bench/batch.sh)
set -euo pipefail

corpus=${XDG_CACHE_HOME:-$HOME/.cache}/pixmoor-bench-corpus
workers=2
while getopts "c:w:" option; do
  case $option in
    c) corpus=$OPTARG ;;
    w) workers=$OPTARG ;;
    *) sed -n '/^# usage:/,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
for tool in tjbench djpeg rdjpgcom; do
  command -v "$tool" >/dev/null || { echo "jpeg_floor.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
shopt -s nullglob
photos=("$corpus"/jpeg/*.jpg)
[ ${#photos[@]} -gt 0 ] || { echo "jpeg_floor.sh: no photos in $corpus/jpeg (run bench/batch.sh once)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds per run of the tjbench measurement of the given kind (Decompress, Compress).
seconds_per_run() {
  local kind=$1; shift
  tjbench "$@" -benchtime 1 -warmup 0 -nowrite 2>&1 | grep -m1 "^$kind .*Frame rate" | awk '{ print 1 / $(NF - 1) }'
}

decode=0
pixels=0
for photo in "${photos[@]}"; do
  decode=$(echo "$decode + $(seconds_per_run Decompress "$photo" -fastupsample -rgb)" | bc -l)
  # The pixels of its 1920 and 800 outputs, from the size its header gives.
  read -r width height < <(rdjpgcom -verbose "$photo" | sed -n 's/^JPEG image is \([0-9]*\)w \* \([0-9]*\)h.*/\1 \2/p')
  pixels=$(echo "$pixels + $(awk -v w="$width" -v h="$height" 'BEGIN {
    long = w > h ? w : h; n = 0
    split("1920 800", sizes, " ")
    for (i in sizes) { f = sizes[i] / long; n += int(w * f + 0.5) * int(h * f + 0.5) }
    print n }')" | bc -l)
done

# Encoding runs at a steady rate per pixel: measured once on the first photo at half size.
djpeg -scale 1/2 -ppm -outfile "$work/half.ppm" "${photos[0]}"
read -r half_width half_height < <(sed -n '2p;2q' "$work/half.ppm")
per_pixel=$(echo "$(seconds_per_run Compress "$work/half.ppm" 85 -subsamp 420) / ($half_width * $half_height)" | bc -l)
encodes=$(echo "$pixels * $per_pixel" | bc -l)

printf 'photos %d, workers %d\n' "${#photos[@]}" "$workers"
printf 'decodes (full size, plain upsampling)  %.3f s\n' "$decode"
printf 'encodes (q85 4:2:0, two per photo)     %.3f s\n' "$encodes"
printf 'floor (decodes + encodes) / workers    %.3f s\n' "$(echo "($decode + $encodes) / $workers" | bc -l)"
