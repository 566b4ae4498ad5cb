#!/usr/bin/env bash
# Runs a job list through vipsthumbnail: one process per longer edge, all of that edge's files on
# one command line, so libvips starts once per batch the way a shell user would call it.
# The caller sets VIPS_CONCURRENCY=1 and starts two of these at once.
#
# usage: vipsthumbnail.sh JOBS_TSV
#   JOBS_TSV lines: input, output, width, height, long edge; outputs of one edge share a folder.
set -euo pipefail

jobs_file=$1

declare -A inputs folder
while IFS=$'\t' read -r input output _ _ edge; do
  inputs[$edge]+="$input"$'\n'
  folder[$edge]=$(dirname "$output")
  extension=${output##*.}
done < "$jobs_file"

case $extension in
  jpg) options="Q=85,strip,subsample-mode=on,interlace=false,optimize-coding=false" ;;
  png) options="compression=6,filter=all,strip" ;;
  webp) options="Q=85,strip" ;;
  avif) options="Q=85,strip,effort=0,subsample-mode=on,bitdepth=8" ;;
  *) echo "vipsthumbnail.sh: no encoder for .$extension" >&2; exit 1 ;;
esac

for edge in "${!inputs[@]}"; do
  mkdir -p "${folder[$edge]}"
  mapfile -t files < <(printf '%s' "${inputs[$edge]}")
  vipsthumbnail --size "$edge" -o "${folder[$edge]}/%s.$extension[$options]" "${files[@]}"
done
