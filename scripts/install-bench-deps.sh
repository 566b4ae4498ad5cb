#!/usr/bin/env bash
# Installs what the batch benchmark needs beyond the build: the peer tools it races against and
# the programs that build its corpus. Kept apart from install-deps.sh so `make test` stays lean.
# Idempotent: only missing packages are installed; sharp goes into bench/node_modules from the
# committed lockfile, never into the product.
set -euo pipefail

PACKAGES=(
  # peers
  libvips-tools imagemagick python3-pil
  # measuring: GNU time for peak memory
  time
  # the corpus: Debian packages unpacked and made baseline
  libjpeg-turbo-progs dpkg apt
)
# sharp's runner: any Node with npm will do (a newer one from elsewhere may already be on PATH).
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi

bash "$(dirname "${BASH_SOURCE[0]}")/install-missing-packages.sh" "${PACKAGES[@]}"

bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../bench" && pwd)"
if [ ! -d "$bench_dir/node_modules/sharp" ]; then
  echo "install-bench-deps: installing sharp into bench/node_modules"
  (cd "$bench_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
