#!/usr/bin/env bash
# The whole sweep of captures with antennas that received nothing (CI runs a
# sample of it): every count of kept antenna samples, eight captures each.
# From the top of the source tree, once the tests are built:
#   bash angle/engine/tests/silent_sweep.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build-test}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ANGLELIB_FULL_SWEEP=1 exec "$build/angle/engine/tests/anglelib_unit_tests" --gtest_filter='SilentCaptures.*'
