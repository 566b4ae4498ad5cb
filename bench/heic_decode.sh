#!/usr/bin/env bash
# Decode time and peak memory of a 12 MP HEIC: Pixmoor's decoder (the kernel benchmark
# BM_DecodeHeif_Photo, Google Benchmark, one thread) beside heif-convert and `vips copy` on the
# same file, each run ROUNDS times; the table quotes medians.
#
#   bash bench/heic_decode.sh [-r ROUNDS] [-c DIR] [--bench BINARY] [--no-setup]
#
# The files are made once in DIR (default ~/.cache/pixmoor-bench-corpus/heic), from a
# 4032x3024 photo-like picture (ImageMagick's plasma, blurred), at about the bit rate of a phone's
# photo (1.5 bits per pixel, 2 to 3 MB):
#   photo_12mp.heic        one HEVC image, heif-enc -q 90
#   photo_12mp_grid.heic   the same as a grid of 512x512 tiles, as phones store their photos
# What each tool does with the decoded picture differs and is part of its figure:
#   pixmoor       decode to 8-bit RGB in memory (no file written); libheif decodes a grid's tiles
#                 one after another on the job's thread
#   heif-convert  decode to YCbCr and write it raw (.y4m): no RGB conversion; grids on libheif's
#                 default threads
#   vips copy     decode to RGB and write it raw (.v, vips's own format); its default threads
# Peak memory is GNU time's maximum resident set size (/usr/bin/time -v) of the whole process.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
rounds=5
dir=${HOME}/.cache/pixmoor-bench-corpus/heic
bench=$root/build-bench/bench/pixmoor_kernel_bench
setup=1
while [ $# -gt 0 ]; do
  case $1 in
    -r) rounds=$2; shift 2 ;;
    -c) dir=$2; shift 2 ;;
    --bench) bench=$2; shift 2 ;;
    --no-setup) setup=0; shift ;;
    *) echo "usage: $0 [-r ROUNDS] [-c DIR] [--bench BINARY] [--no-setup]" >&2; exit 2 ;;
  esac
done

if [ "$setup" = 1 ]; then
  bash "$root/scripts/install-bench-deps.sh"
  if [ ! -x "$bench" ]; then
    cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPIXMOOR_BUILD_BENCH=ON \
      -DPIXMOOR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$root/build-bench" -j 2 --target pixmoor_kernel_bench
  fi
fi
for tool in heif-enc heif-convert vips /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh, scripts/install-bench-deps.sh)" >&2; exit 1; }
done

mkdir -p "$dir"
if [ ! -f "$dir/photo_12mp_grid.heic" ]; then
  echo "heic_decode: making the 12 MP HEIC files in $dir"
  convert -size 4032x3024 -seed 21 plasma:fractal -blur 0x2 "$dir/photo_12mp.png"
  heif-enc -q 90 -o "$dir/photo_12mp.heic" "$dir/photo_12mp.png" >/dev/null
  PYTHONPATH=$root/tests/fixtures /usr/bin/python3 -c "
import sys
from PIL import Image
from heif_writer import grid_heic
grid_heic(Image.open(sys.argv[1]).convert('RGB'), 512, sys.argv[2])" "$dir/photo_12mp.png" "$dir/photo_12mp_grid.heic"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "SECONDS PEAK_KB" for one run of the command.
measure() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    cat "$work/stderr.txt" >&2
    return 1
  }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v kb="$(grep 'Maximum resident set size' "$work/time.txt" | grep -o '[0-9]*$')" \
    'BEGIN { print e - s, kb }' 
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   rounds: $rounds"
printf '%-22s %-13s %12s %12s\n' file tool "decode ms" "peak RSS MB"
for file in photo_12mp.heic photo_12mp_grid.heic; do
  heic=$dir/$file
  # Pixmoor: Google Benchmark's own median over repetitions; peak memory of one such run.
  json=$(PIXMOOR_BENCH_HEIC=$heic "$bench" --benchmark_filter='^BM_DecodeHeif_Photo$' \
    --benchmark_repetitions="$rounds" --benchmark_min_time=1 --benchmark_format=json 2>/dev/null)
  ms=$(echo "$json" | /usr/bin/python3 -c "
import json, sys
runs = json.load(sys.stdin)['benchmarks']
medians = [r['real_time'] for r in runs if r.get('aggregate_name') == 'median']
print('%.0f' % (medians or [runs[0]['real_time']])[0])")
  peak=$(PIXMOOR_BENCH_HEIC=$heic measure "$bench" --benchmark_filter='^BM_DecodeHeif_Photo$' \
    --benchmark_min_time=0.01 | cut -d' ' -f2)
  printf '%-22s %-13s %12s %12.0f\n' "$file" pixmoor "$ms" "$(awk -v kb="$peak" 'BEGIN { print kb / 1024 }')"

  for tool in heif-convert vips; do
    : > "$work/runs.txt"
    for _ in $(seq "$rounds"); do
      if [ "$tool" = heif-convert ]; then
        measure heif-convert "$heic" "$work/out.y4m" >> "$work/runs.txt"
      else
        measure vips copy "$heic" "$work/out.v" >> "$work/runs.txt"
      fi
    done
    ms=$(cut -d' ' -f1 "$work/runs.txt" | median | awk '{ printf "%.0f", $1 * 1000 }')
    peak=$(cut -d' ' -f2 "$work/runs.txt" | median)
    printf '%-22s %-13s %12s %12.0f\n' "$file" "$tool" "$ms" "$(awk -v kb="$peak" 'BEGIN { print kb / 1024 }')"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
