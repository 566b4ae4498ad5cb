#!/usr/bin/env bash
# Runs a job list through ImageMagick's convert, one process per job, held to one thread.
# Debian's own binary is named: another `convert` may come first on PATH.
#
# usage: imagemagick.sh JOBS_TSV
#   JOBS_TSV lines: input, output, width, height, long edge; the output's extension picks the format.
set -euo pipefail

CONVERT=/usr/bin/convert

while IFS=$'\t' read -r input output width height _; do
  mkdir -p "$(dirname "$output")"
  case $output in
    # ImageMagick may optimise the Huffman tables on its own; the others do not, nor does it here.
    *.jpg) encode=(-quality 85 -sampling-factor 4:2:0 -interlace none -define jpeg:optimize-coding=false) ;;
    # Tens digit: zlib level 6; units digit 5: adaptive row filters.
    *.png) encode=(-quality 65) ;;
    *.webp | *.avif) encode=(-quality 85) ;;
    *) echo "imagemagick.sh: no encoder for $output" >&2; exit 1 ;;
  esac
  "$CONVERT" -limit thread 1 "$input" -filter Lanczos -resize "${width}x${height}!" -strip "${encode[@]}" "$output"
done < "$1"
