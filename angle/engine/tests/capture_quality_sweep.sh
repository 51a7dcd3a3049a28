#!/usr/bin/env bash
# The whole sweep of damaged captures (CI runs a sample of it): every option
# set, every report layout, several base captures each, every damage form on
# every part, the tone attenuated in 0.5 dB steps from -6 to 60 dB and moved
# in frequency in steps of half the reference period's slope noise. Prints
# the counts per option set, form, damaged part and layout, and examples of
# the captures that break the rule. From the top of the source tree:
#   bash angle/engine/tests/capture_quality_sweep.sh [BUILD_DIR] [BASES]
# Without BUILD_DIR the test program is built without sanitizers in
# build-sweep (about ten times faster than the sanitizer build: a few
# minutes for the 670,000 captures of 4 base captures per layout). BASES
# is the number of base captures per option set and layout (default 4).
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-}
if [ -z "$build" ]; then
  build=build-sweep
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "${JOBS:-4}" -t anglelib_capture_quality_tests
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ANGLELIB_FULL_SWEEP=1 ANGLELIB_SWEEP_BASES=${2:-4} \
  exec "$build/angle/engine/tests/anglelib_capture_quality_tests" --gtest_filter='CaptureQuality.*'
