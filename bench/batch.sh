#!/usr/bin/env bash
# The batch benchmark: the same batch done by Pixmoor (pixmoor-invoke resize_images) and by the
# tools people would otherwise use, side by side in one run, on the same copy of the corpus.
#
# Scenarios (Lanczos3; quality 85; metadata stripped; JPEGs with standard Huffman tables):
#   jpeg   the 16 corpus photos to longer edge 1920 and 800 (32 jobs), JPEG 4:2:0 baseline
#   png    the 16 photos to 1920 (16 jobs), PNG at deflate level 6, adaptive row filters
#   webp   the 16 photos to 1920 (16 jobs), lossy WebP
#   avif   the 16 photos to 1920 (16 jobs), AVIF 4:2:0 at each tool's fastest setting
#   small  2,000 photos of 640x480 to 480, 320 and 160 (6,000 jobs), JPEG as above: the cost of
#          a job beyond its pixels (no ImageMagick: one process per job would only time its start)
# Beside time and memory: the outputs' bytes and their mean PSNR against the photo decoded whole
# and resized by Pillow's Lanczos, so a speed lead is read at the quality it comes with.
# Every tool gets two single-threaded workers, like Pixmoor's pool on a 2-core machine:
#   sharp          one Node process, sharp.concurrency(1), two images in flight
#   vipsthumbnail  VIPS_CONCURRENCY=1, 4 files of one edge per process, 2 processes at once
#   pillow         /usr/bin/python3, draft + resize(LANCZOS), 4 jobs per process, 2 at once
#   imagemagick    /usr/bin/convert -limit thread 1, one process per job, 2 at once
# Each round runs every scenario with the tools in a rotated order; the table quotes medians.
# Peak RSS comes from GNU time (%M): for one process it is that process's peak; for a tool run as
# several processes it is the sum of the two largest per-process peaks, since two run at once.
#
# usage: bench/batch.sh [-r ROUNDS] [-s SCENARIOS] [-t TOOLS] [-c CORPUS_DIR] [--invoke PATH] [--no-setup]
#   -r, --rounds N        rounds (default 3)
#   -s, --scenarios LIST  comma-separated from jpeg,png,webp,avif,small (default all)
#   -t, --tools LIST      comma-separated from pixmoor,sharp,vipsthumbnail,pillow,imagemagick (default all)
#   -c, --corpus DIR      corpus folder (default ~/.cache/pixmoor-bench-corpus, built when missing)
#   --invoke PATH         the pixmoor-invoke to measure (default build/pixmoor-invoke)
#   --no-setup            skip installing the peers and building the corpus
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
peers="$repo/bench/peers"
PYTHON=/usr/bin/python3   # Debian's, with Pillow; another python3 may come first on PATH
TIME=/usr/bin/time        # GNU time, for peak RSS

rounds=3
scenarios=jpeg,png,webp,avif,small,fill,fit
tools=pixmoor,sharp,vipsthumbnail,pillow,imagemagick
corpus=${XDG_CACHE_HOME:-$HOME/.cache}/pixmoor-bench-corpus
corpus_maker=${PIXMOOR_CORPUS_MAKER:-$repo/../shared/bench/make_corpus.sh}
invoke=${PIXMOOR_INVOKE:-$repo/build/pixmoor-invoke}
setup=1

usage() { sed -n '/^# usage:/,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    -r | --rounds) rounds=$2; shift 2 ;;
    -s | --scenarios) scenarios=$2; shift 2 ;;
    -t | --tools) tools=$2; shift 2 ;;
    -c | --corpus) corpus=$2; shift 2 ;;
    --invoke) invoke=$2; shift 2 ;;
    --no-setup) setup=0; shift ;;
    -h | --help) usage ;;
    *) echo "batch.sh: unknown option $1" >&2; usage ;;
  esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "batch.sh: --rounds wants a positive number" >&2; exit 2; }
for s in ${scenarios//,/ }; do
  case $s in jpeg | png | webp | avif | small | fill | fit) ;; *) echo "batch.sh: unknown scenario $s" >&2; exit 2 ;; esac
done
for t in ${tools//,/ }; do
  case $t in pixmoor | sharp | vipsthumbnail | pillow | imagemagick) ;; *) echo "batch.sh: unknown tool $t" >&2; exit 2 ;; esac
done

if [ "$setup" = 1 ]; then
  bash "$repo/scripts/install-bench-deps.sh"
  if [ ! -d "$corpus/jpeg" ]; then
    [ -x "$corpus_maker" ] || { echo "batch.sh: no corpus in $corpus and no $corpus_maker to build one" >&2; exit 1; }
    "$corpus_maker" "$corpus"
  fi
fi
[ -d "$corpus/jpeg" ] || { echo "batch.sh: no corpus in $corpus (run without --no-setup to build it)" >&2; exit 1; }
if [[ ,$tools, == *,pixmoor,* ]] && [ ! -x "$invoke" ]; then
  echo "batch.sh: $invoke is missing: run make build first" >&2
  exit 1
fi

if [[ ,$scenarios, == *,small,* ]]; then "$PYTHON" "$peers/jobs.py" make-small "$corpus"; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Pixmoor writes beside its inputs, so every tool reads the same private copy of the corpus.
mkdir -p "$work/corpus" "$work/out" "$work/runs"
cp -r "$corpus/jpeg" "$work/corpus/jpeg"
if [[ ,$scenarios, == *,small,* ]]; then cp -r "$corpus/small" "$work/corpus/small"; fi
results="$work/results.tsv"
: >"$results"

# The tools of one scenario, as "tool id|row label|extra argument".
scenario_tools() {
  local scenario=$1 t
  for t in ${tools//,/ }; do
    case $scenario/$t in
      avif/pixmoor) echo "pixmoor|pixmoor|" ;;
      avif/sharp) echo "sharp|sharp 10-bit|10"; echo "sharp|sharp 8-bit|8" ;;
      # libaom aborts on 10-bit input through this libvips; it writes 8 bits.
      avif/vipsthumbnail) echo "vipsthumbnail|vipsthumbnail 8-bit|8" ;;
      avif/imagemagick) echo "imagemagick|imagemagick 8-bit|" ;;
      avif/pillow) ;;   # Pillow 9 has no AVIF encoder
      small/imagemagick) ;;
      # Boxes: sharp's fit: cover and fit: inside beside Pixmoor's fill and fit.
      fill/pixmoor | fit/pixmoor) echo "pixmoor|pixmoor|" ;;
      fill/sharp) echo "sharp|sharp fit: cover|" ;;
      fit/sharp) echo "sharp|sharp fit: inside|" ;;
      fill/* | fit/*) ;;
      *) echo "$t|$t|" ;;
    esac
  done
}

# Splits a plan into job files of PER_BATCH lines, each of one longer edge when BY_EDGE is 1;
# prints their names in order.
split_plan() {
  local plan=$1 dir=$2 per_batch=$3 by_edge=$4
  mkdir -p "$dir"
  awk -F'\t' -v dir="$dir" -v n="$per_batch" -v by_edge="$by_edge" '
    { key = by_edge ? $5 : "all"; count[key]++
      name = sprintf("%s/%s_%03d.tsv", dir, key, int((count[key] - 1) / n))
      if (!(name in seen)) { seen[name] = 1; print name }
      print > name }' "$plan" | while read -r name; do echo "$name"; done
}

# Runs every job file of a list with two processes at once, each under GNU time.
# Prints the sum of the two largest per-process peaks in KiB; fails when any process failed.
run_pairwise() {
  local batches=$1 failed=0
  shift
  xargs -P 2 -I '{}' "$TIME" -f %M -o '{}.rss' "$@" '{}' <"$batches" || failed=1
  cat "$(dirname "$(head -n1 "$batches")")"/*.rss | grep -E '^[0-9]+$' | sort -n | tail -n 2 |
    awk '{ s += $1 } END { print s + 0 }'
  return $failed
}

# One timed run of one tool on one scenario. Writes "wall rss status" to $run/outcome.
run_tool() {
  local tool=$1 extra=$2 scenario=$3 plan=$4 run=$5
  local start end rss status=ok
  mkdir -p "$run"
  case $tool in
    pixmoor)
      "$PYTHON" "$peers/jobs.py" request "$plan" "$scenario" >"$run/request.json"
      start=$EPOCHREALTIME
      "$TIME" -f %M -o "$run/rss" "$invoke" resize_images "@$run/request.json" >"$run/log" 2>"$run/events" || true
      end=$EPOCHREALTIME
      rss=$(tail -n1 "$run/rss")
      status=$("$PYTHON" "$peers/jobs.py" pixmoor-status "$run/events")
      ;;
    sharp)
      start=$EPOCHREALTIME
      UV_THREADPOOL_SIZE=2 "$TIME" -f %M -o "$run/rss" node "$peers/sharp_resize.mjs" "$plan" "$extra" \
        2>"$run/stderr" || status="exit status $?"
      end=$EPOCHREALTIME
      rss=$(tail -n1 "$run/rss")
      ;;
    vipsthumbnail | pillow | imagemagick)
      # Many small files go 100 to a process: a process per 4 would time mostly process starts.
      local per_batch=4 by_edge=0 command=("$PYTHON" "$peers/pillow_resize.py")
      [ "$scenario" = small ] && per_batch=100
      case $tool in
        vipsthumbnail) by_edge=1; command=(env VIPS_CONCURRENCY=1 bash "$peers/vipsthumbnail.sh") ;;
        imagemagick) per_batch=1; command=(bash "$peers/imagemagick.sh") ;;
      esac
      split_plan "$plan" "$run/batches" "$per_batch" "$by_edge" >"$run/batches.list"
      start=$EPOCHREALTIME
      rss=$(run_pairwise "$run/batches.list" "${command[@]}" 2>"$run/stderr") || status="a process failed"
      end=$EPOCHREALTIME
      ;;
  esac
  if [ "$status" != ok ] && [ -s "$run/stderr" ]; then
    status="$status: $(grep -v '^\s*$' "$run/stderr" | tail -n1 | cut -c1-120)"
  fi
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') ${rss:-0} $status" >"$run/outcome"
}

corpus_files=$(find "$work/corpus/jpeg" -maxdepth 1 -iname '*.jpg' | wc -l)
echo "batch.sh: $corpus_files photos from $corpus, $rounds rounds, scenarios $scenarios, $(nproc) processors"
echo "batch.sh: load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
{
  echo "  pixmoor      $invoke ($(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?'))"
  [[ ,$tools, == *,sharp,* ]] && echo "  sharp        $(cd "$repo/bench" && node -p "const s=require('sharp'); 'sharp ' + s.versions.sharp + ', libvips ' + s.versions.vips")"
  [[ ,$tools, == *,vipsthumbnail,* ]] && echo "  vipsthumbnail $(vips --version)"
  [[ ,$tools, == *,pillow,* ]] && echo "  pillow       Pillow $("$PYTHON" -c 'import PIL; print(PIL.__version__)')"
  [[ ,$tools, == *,imagemagick,* ]] && echo "  imagemagick  $(/usr/bin/convert -version | head -n1 | cut -d' ' -f2-3)"
} || true

declare -A failed
for ((round = 1; round <= rounds; round++)); do
  for scenario in ${scenarios//,/ }; do
    mapfile -t entries < <(scenario_tools "$scenario")
    count=${#entries[@]}
    for ((i = 0; i < count; i++)); do
      # Rotate the order every round so no tool always runs first (cold) or last.
      IFS='|' read -r tool label extra <<<"${entries[(i + round - 1) % count]}"
      key="$scenario/$label"
      [ -n "${failed[$key]:-}" ] && continue
      if [ "$tool" = pixmoor ]; then
        plan_out=beside
        rm -rf "$work"/corpus/*/*_*px
      else
        plan_out="$work/out/$tool-$extra/$scenario"
        rm -rf "$plan_out"
      fi
      plan="$work/runs/plan-$scenario-$tool-$extra.tsv"
      [ -f "$plan" ] || "$PYTHON" "$peers/jobs.py" plan "$work/corpus" "$scenario" "$plan_out" >"$plan"
      run="$work/runs/$round-$scenario-$tool-$extra"
      run_tool "$tool" "$extra" "$scenario" "$plan" "$run"
      read -r wall rss status <"$run/outcome"
      jobs=$(wc -l <"$plan")
      if [ "$status" = ok ]; then
        read -r dims checked out_bytes quality rest <<<"$("$PYTHON" "$peers/jobs.py" check "$plan" "$scenario" "$work/references" ||
          echo "unchecked 0 0 0 the check failed")"
        [ "$dims" = ok ] || dims="$checked outputs: ${rest:-}"
      else
        failed[$key]=1
        dims=-
        out_bytes=0
        quality=0
      fi
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$scenario" "$label" "$round" "$jobs" "$wall" "$rss" "$status" \
        "$dims" "$out_bytes" "$quality" >>"$results"
      printf 'round %d/%d  %-5s %-20s %7.2f s  %s\n' "$round" "$rounds" "$scenario" "$label" "$wall" \
        "$([ "$status" = ok ] && echo "dims $dims" || echo "FAILED: $status")" >&2
    done
  done
done

echo "batch.sh: load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$PYTHON" "$peers/jobs.py" table "$results"
# The raw rounds outlive the work folder, for a table made again or read otherwise.
cp "$results" "${TMPDIR:-/tmp}/pixmoor-batch-results.tsv"
echo
echo "wall s: median over rounds of the whole batch, start to last file written. vs Pixmoor: wall ÷ Pixmoor's"
echo "wall (above 1: Pixmoor is faster by that factor). RSS MB: median peak; one process (pixmoor, sharp) or the sum"
echo "of the two largest process peaks (vipsthumbnail, pillow, imagemagick run two processes at once)."
echo "out MB: bytes written. PSNR dB: mean over the outputs against the photo decoded whole and resized by"
echo "Pillow's Lanczos (not measured for small). dims: every output checked against the expected width and height."
