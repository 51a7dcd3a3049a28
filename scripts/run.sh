#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs one of its programs.
#   scripts/run.sh                  the main job (see README)
#   scripts/run.sh PROGRAM ARGS...  that program with its arguments
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

programs() {
  find "$BUILD" -maxdepth 4 -type f -executable -name "$1" -not -path '*/CMakeFiles/*' | head -n 1
}

if [ $# -eq 0 ]; then
  if [ -f downloader/demo/run-demo.sh ] && [ -n "$(programs flashgate)" ]; then
    exec bash downloader/demo/run-demo.sh "$BUILD"
  fi
  echo "Flashgate is not built yet. Programs and libraries built so far:"
  find "$BUILD" -maxdepth 4 -type f \( -executable -o -name '*.so' \) -not -path '*/CMakeFiles/*' \
    -not -name '*_test' -not -name 'bench_*' -not -name '*.o' -printf '  %P\n' | sort
  exit 0
fi

name=$1; shift
exe=$(programs "$name")
if [ -z "$exe" ]; then
  echo "run.sh: no program named '$name' in $BUILD" >&2
  exit 2
fi
exec "$exe" "$@"
