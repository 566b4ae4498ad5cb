#!/usr/bin/env bash
# JPEG XL: Pixmoor's encoder beside cjxl and vips at equal distance and effort, and what the
# lossless recompression of JPEG files saves on the corpus.
#
#   encode   the 16 corpus photos, each already resized to 1920 on the longer edge and kept as PNG,
#            converted at their own size (format-only) to JPEG XL at quality 85 (distance 1.45)
#            and effort 7, two single-threaded workers for every tool
#   recompress  the 16 corpus JPEGs carried over from their coefficients (format-only, default
#            options), their bytes before and after, and djxl giving the first one back byte for byte
#
# Usage: bench/jxl.sh [-c CORPUS_DIR] [--invoke PATH] [-r ROUNDS]
set -euo pipefail

corpus="${HOME}/.cache/pixmoor-bench-corpus"
invoke=build/pixmoor-invoke
rounds=3
while [ $# -gt 0 ]; do
  case $1 in
    -c) corpus=$2; shift 2 ;;
    --invoke) invoke=$2; shift 2 ;;
    -r) rounds=$2; shift 2 ;;
    *) echo "jxl.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
invoke=$(realpath "$invoke")
[ -d "$corpus/jpeg" ] || { echo "jxl.sh: no corpus in $corpus (bench/batch.sh builds it)" >&2; exit 1; }

distance=1.45 # what quality 85 maps to, as cjxl maps it
effort=7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The 1920 inputs, made once and kept beside the corpus.
inputs="$corpus/jxl1920"
if [ ! -d "$inputs" ]; then
  mkdir -p "$inputs.part"
  for photo in "$corpus"/jpeg/*.jpg; do
    VIPS_CONCURRENCY=1 vipsthumbnail "$photo" -s 1920x1920 -o "$inputs.part/%s.png"
  done
  mv "$inputs.part" "$inputs"
fi

request() { # FILES_JSON RECOMPRESS
  printf '{"req": {"files": %s, "sizes": [0], "output_format": "jxl", "quality_mode": "quality", "quality": 85,
  "target_kb": 0, "jpeg_opts": {"progressive": false, "chroma_subsampling": "4:2:0"}, "png_opts": {"compression": 6},
  "webp_opts": {"lossless": false}, "avif_opts": {"speed": 10}, "resample": "lanczos3", "keep_metadata": "all",
  "heic_skipped": 0, "format_only": true, "jxl_opts": {"effort": %d, "lossless": false, "recompress_jpeg": %s}}}' \
    "$1" "$effort" "$2"
}

files_json() { # DIR EXT
  local first=1
  printf '['
  for f in "$1"/*."$2"; do
    [ $first -eq 1 ] || printf ', '
    printf '"%s"' "$f"
    first=0
  done
  printf ']'
}

# Runs one tool over fresh copies of the inputs; prints "wall_s rss_mb out_bytes".
run_tool() { # TOOL
  local dir="$work/$1" start end
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$inputs"/*.png "$dir/"
  start=$(date +%s.%N)
  case $1 in
    pixmoor)
      /usr/bin/time -f %M -o "$dir.rss" "$invoke" resize_images "$(request "$(files_json "$dir" png)" false)" \
        >/dev/null 2>"$dir.err" || { cat "$dir.err" >&2; exit 1; }
      ;;
    cjxl)
      find "$dir" -name '*.png' -print0 | xargs -0 -P 2 -I{} /usr/bin/time -a -f %M -o "$dir.rss" \
        cjxl --quiet --num_threads=0 -d "$distance" -e "$effort" {} {}.jxl 2>/dev/null
      ;;
    vips)
      find "$dir" -name '*.png' -print0 | VIPS_CONCURRENCY=1 xargs -0 -P 2 -I{} /usr/bin/time -a -f %M -o "$dir.rss" \
        vips jxlsave {} {}.jxl --distance "$distance" --effort "$effort"
      ;;
  esac
  end=$(date +%s.%N)
  local bytes
  bytes=$(find "$dir" -name '*.jxl' -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  local rss
  rss=$(grep -E '^[0-9]+$' "$dir.rss" | sort -n | tail -2 | awk '{s += $1} END {printf "%.0f", s / 1024}')
  echo "$(echo "$end - $start" | bc) $rss $bytes"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "encode: $(ls "$inputs"/*.png | wc -l) photos at 1920, distance $distance, effort $effort, two workers; median of $rounds rounds"
tools=(pixmoor cjxl vips)
declare -A walls rsss outs
for ((round = 0; round < rounds; round++)); do
  for ((i = 0; i < ${#tools[@]}; i++)); do
    tool=${tools[$(((i + round) % ${#tools[@]}))]}
    read -r wall rss out < <(run_tool "$tool")
    walls[$tool]+="$wall "
    rsss[$tool]+="$rss "
    outs[$tool]=$out
  done
done
pixmoor_wall=$(echo "${walls[pixmoor]}" | tr ' ' '\n' | grep . | median)
printf '%-10s %8s %8s %8s %10s\n' tool "wall s" "RSS MB" "out MB" "vs Pixmoor"
for tool in "${tools[@]}"; do
  wall=$(echo "${walls[$tool]}" | tr ' ' '\n' | grep . | median)
  rss=$(echo "${rsss[$tool]}" | tr ' ' '\n' | grep . | median)
  printf '%-10s %8.2f %8s %8.2f %10.2f\n' "$tool" "$wall" "$rss" "$(echo "${outs[$tool]} / 1048576" | bc -l)" \
    "$(echo "$wall / $pixmoor_wall" | bc -l)"
done

echo
echo "recompress: $(ls "$corpus"/jpeg/*.jpg | wc -l) corpus JPEGs carried over from their coefficients, effort $effort"
dir="$work/recompress"
mkdir -p "$dir"
cp "$corpus"/jpeg/*.jpg "$dir/"
start=$(date +%s.%N)
"$invoke" resize_images "$(request "$(files_json "$dir" jpg)" true)" >"$dir.log" 2>"$dir.err"
end=$(date +%s.%N)
if grep -q NOTE "$dir.log"; then grep NOTE "$dir.log"; fi
before=$(find "$dir" -maxdepth 1 -name '*.jpg' -printf '%s\n' | awk '{s += $1} END {print s}')
after=$(find "$dir/JXL_fmt" -name '*.jxl' -printf '%s\n' | awk '{s += $1} END {print s}')
printf 'JPEG %.2f MB -> JXL %.2f MB: %.1f%% smaller, %.1f s\n' "$(echo "$before / 1048576" | bc -l)" \
  "$(echo "$after / 1048576" | bc -l)" "$(echo "100 * (1 - $after / $before)" | bc -l)" "$(echo "$end - $start" | bc)"
first=$(ls "$dir"/*.jpg | head -1)
djxl "$dir/JXL_fmt/$(basename "${first%.jpg}").jxl" "$work/restored.jpg" >/dev/null 2>&1
cmp -s "$first" "$work/restored.jpg" && echo "djxl restores $(basename "$first") byte for byte" ||
  { echo "djxl did NOT restore $(basename "$first")" >&2; exit 1; }
