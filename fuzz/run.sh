#!/usr/bin/env bash
# Builds every fuzz target and runs each for SECONDS (default 60) on its seed corpus plus what
# earlier runs found. Exits non-zero when any target crashes, leaks, hits undefined behaviour,
# times out or runs out of memory; the input that did it is left in the build folder's
# artifacts/ for a regression test. Prints one line per target: runs, coverage, outcome.
#   FUZZ_BUILD_DIR  build folder (default build-fuzz)   FUZZ_JOBS  parallel compile jobs
set -uo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPIXMOOR_FUZZ=ON -DPIXMOOR_BUILD_TESTS=OFF || exit 1
fi
cmake --build "$build" -j "$jobs" --target pixmoor_fuzz_targets || exit 1
bash "$root/fuzz/make_seeds.sh" "$build/seeds" || exit 1

# Leaks of the libraries themselves are listed, with their reproducers, in lsan.supp.
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
targets=(fuzz_request fuzz_jpeg_metadata fuzz_tiff_exif fuzz_tiff_icc_profile fuzz_gps_removal
         fuzz_orientation fuzz_decode_image fuzz_decode_avif fuzz_icc_profile_readers fuzz_colour_transform
         fuzz_decode_heif fuzz_decode_bmp fuzz_decode_gif fuzz_decode_jxl)
mkdir -p "$build/artifacts" "$build/logs"
failed=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  log=$build/logs/$target.log
  # Regression inputs run first: a crash fixed once must stay fixed.
  regressions=()
  [ -d "$root/fuzz/regressions/$target" ] && regressions=("$root/fuzz/regressions/$target")
  "$build/fuzz/$target" "$corpus" "$build/seeds/$target" "${regressions[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -oE '(DONE|#[0-9]+).*cov: [0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+' | grep -oE '[0-9]+')
  if [ "$status" -eq 0 ]; then
    printf '%-22s ok      runs %-9s cov %s\n' "$target" "${runs:-?}" "${cov:-?}"
  else
    printf '%-22s FAILED  runs %-9s cov %s  (exit %s, log %s)\n' "$target" "${runs:-?}" "${cov:-?}" "$status" "$log"
    grep -m1 -E 'ERROR: |runtime error:|deadly signal|Test unit written' "$log" | sed 's/^/    /'
    failed=1
  fi
done
exit $failed
