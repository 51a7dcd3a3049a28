#!/usr/bin/env bash
# The whole command-level damage sweep (CI runs a sample of it): every test
# dump, with and without its all-zero records, cut after every 13th line,
# every 8th record made noisy, and the words the checks read changed before
# each cut; then each dump with every other fixture's application.
#   tools/elfscope/tests/command_sweep.sh [BUILD_DIR]    (default build-test)
set -euo pipefail
cd "$(dirname "$0")/../../.."
BUILD=${1:-build-test}
export ELFSCOPE_SWEEP=full PATH="$PWD/tools/elfscope:$PATH"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$BUILD/tools/elfscope/tests"
exec ./elfscope_test --gtest_filter='CommandSweep.*'
