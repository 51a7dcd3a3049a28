#!/usr/bin/env bash
# Builds the suite without sanitizers and runs every benchmark, printing its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD=${BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
find "$BUILD" -type f -executable -name 'bench_*' -not -path '*/CMakeFiles/*' | sort | while read -r b; do
  echo "== $b"
  "$b"
done
