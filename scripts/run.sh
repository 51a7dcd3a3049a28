#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs one of its programs.
#   scripts/run.sh                  the main job (see README)
#   scripts/run.sh PROGRAM ARGS...  that program with its arguments
#
# Without a display, the window programs (flashgate, pinloom and azimuthview,
# and their other builds such as pinloom-d3d12) run on a private Xvfb display,
# and their window is saved as BUILD/screenshots/PROGRAM.png.
# BUILD_DIR names the build folder (default build); SUITE_NO_BUILD=1 runs from
# it as it is, without installing or building anything.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
if [ -z "${SUITE_NO_BUILD:-}" ]; then
  bash scripts/deps.sh
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j "$(nproc)"
fi
[ -d "$BUILD" ] || { echo "run.sh: no build folder $BUILD" >&2; exit 2; }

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

window_program() {
  case "$1" in
    flashgate | pinloom | pinloom-* | azimuthview | azimuthview-*) return 0 ;;
    *) return 1 ;;
  esac
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && window_program "$name"; then
  mkdir -p "$BUILD/screenshots"
  shot="$(cd "$BUILD/screenshots" && pwd)/$name.png"
  rm -f "$shot"
  echo "run.sh: no display; $name runs on a private Xvfb display until its window shows"
  rc=0
  # Qt programs draw on that display whatever platform the caller's environment names.
  QT_QPA_PLATFORM=xcb platform/xvfb/xvfb-shot -s 1280x900 -w 120 -W -o "$shot" -- "$exe" "$@" || rc=$?
  if [ "$rc" != 0 ]; then
    rm -f "$shot"
    echo "run.sh: $name ended with exit code $rc"
    exit "$rc"
  fi
  # A screen of one colour: the program drew nothing (it ended, or showed no window in two minutes).
  if [ ! -f "$shot" ] || [ "$(identify -format '%k' "$shot")" = 1 ]; then
    rm -f "$shot"
    echo "run.sh: $name showed no window"
    exit 1
  fi
  echo "run.sh: screenshot of $name: $shot"
  exit 0
fi
exec "$exe" "$@"
