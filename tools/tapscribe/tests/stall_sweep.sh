#!/usr/bin/env bash
# The whole sweep of stops around a FIFO log whose reader stalls, reads on
# or goes (CI runs a sample of it): every kind of stop at every moment,
# after stalls of 0.3, 1 and 2 s. From the top of the source tree, once the
# tests are built:  bash tools/tapscribe/tests/stall_sweep.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build-test}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
TAPSCRIBE_FULL_SWEEP=1 exec "$build/tools/tapscribe/tests/tapscribe_cli_test" --gtest_filter='Stall.*'
