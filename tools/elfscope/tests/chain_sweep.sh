#!/usr/bin/env bash
# The whole call-chain sweep (CI runs a sample of it): every build of the
# generator's firmware (the call-stack firmware and both RTOS applications,
# entering main by bl and by b with LR = 0, at -O0, -O2 and -Os, on the
# Cortex-M3 and the Cortex-M4F, on the main and the process stack), stopped by
# an interrupt or a fault at up to 40 instructions each (ELFSCOPE_CHAIN_STOPS;
# every address once before any twice) and at its own stop, each dump walked
# with its own application (rule 1) and with one nearby build (rule 2);
# check-os-timer on every 10th RTOS dump, with its own application and with a
# nearby build. Prints the counts per rule, start-up, level, core, stack and
# stop kind, and the first failing examples of each kind of break; keeps the
# dumps, counts.txt and failures.txt in BUILD_DIR/tools/elfscope/tests/chain_sweep.
#   tools/elfscope/tests/chain_sweep.sh [BUILD_DIR]    (default build-test)
set -euo pipefail
cd "$(dirname "$0")/../../.."
BUILD=${1:-build-test}
cmake --build "$BUILD" -j "${JOBS:-4}" -t elfscope_chain_test elfscope_chain_firmware
export ELFSCOPE_SWEEP=full PATH="$PWD/tools/elfscope:$PATH"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$BUILD/tools/elfscope/tests"
rm -rf chain_sweep
export ELFSCOPE_CHAIN_OUT="$PWD/chain_sweep"
exec ./elfscope_chain_test --gtest_filter='ChainRules.WalksOfSoundDumps*'
