#!/usr/bin/env bash
# The static checks of `make lint`: include direction, C++ format, clang-tidy over src/ with the
# build folder's compile commands, and eslint over the page. usage: lint.sh BUILD_DIR JOBS
set -euo pipefail
build_dir=${1:?usage: lint.sh BUILD_DIR JOBS}
jobs=${2:-2}
cd "$(dirname "$0")/.."

echo "include direction"
python3 scripts/check-layering.py

echo "clang-format"
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

echo "clang-tidy"
# clang-tidy counts the warnings it hid in system headers on stderr; only findings are shown.
git ls-files 'src/*.cpp' | xargs -P "$jobs" -n 4 clang-tidy -p "$build_dir" --quiet 2>&1 \
  | { grep -v -E '^[0-9]+ warnings? generated\.$' || true; }

echo "eslint"
cd ui
[ -d node_modules ] || npm ci --no-audit --no-fund
npm run --silent lint
