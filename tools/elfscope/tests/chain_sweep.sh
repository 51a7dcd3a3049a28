#!/usr/bin/env bash
# The whole call-chain sweep (CI runs a seeded sample of it): every build of
# the generator's firmware (chain_firmware.cmake: the call-stack firmware, the
# deep chains and both RTOS applications, at -O0, -O2 and -Os, on the
# Cortex-M3 and the Cortex-M4F, entering main by bl, by b with LR = 0 and
# through a register, on the main stack, on process stacks and in tasks),
# stopped by an interrupt or a fault at up to 40 instructions each
# (ELFSCOPE_CHAIN_STOPS; every address once before any twice), at every
# instruction of a few functions, and at its own stop; each dump walked with
# its own application (rule 1) and with one nearby build (rule 2), every 4th
# dump also in a session (-i) that runs the walk again; check-os-timer on
# every 10th RTOS dump. ELFSCOPE_CHAIN_SEED picks other stops (default 67);
# ELFSCOPE_CHAIN_BASES=dc_b0_O2_m4f_psp_sym,rt_birch_bl_Os sweeps those builds only.
# The builds are shared among PARTS runs side by side (default 4), each
# making its dumps and walking them one at a time, and joined at the end.
# Prints, per rule, the walks by start-up, level, stack and stop kind and by
# each dimension alone: true "(done)", justified "not confirmed" by cause,
# breaks; then the kinds of break with their first examples. Keeps the dumps,
# counts.txt, failures.txt and justified.txt (each justified "not confirmed"
# with the causes the record shows) in BUILD_DIR/tools/elfscope/tests/chain_sweep.
#   tools/elfscope/tests/chain_sweep.sh [BUILD_DIR]    (default build-test)
# Runs under taskset -c 2-7 with at most 4 programs at a time.
set -euo pipefail
cd "$(dirname "$0")/../../.."
BUILD=${1:-build-test}
PARTS=${PARTS:-4}
taskset -c 2-7 cmake --build "$BUILD" -j 4 -t elfscope elfscope_chain_test elfscope_chain_firmware
export ELFSCOPE_SWEEP=full PATH="$PWD/tools/elfscope:$PATH"
# The walks run a copy of the program, so that a build during the sweep does
# not take it away from under the runs (ELFSCOPE_SWEEP_BIN, when set, names
# another program to sweep, such as an earlier version beside this one).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$BUILD/tools/elfscope/tests"
rm -rf chain_sweep
mkdir chain_sweep
cp "${ELFSCOPE_SWEEP_BIN:-../elfscope}" chain_sweep/elfscope
export ELFSCOPE_SWEEP_BIN="$PWD/chain_sweep/elfscope"
pids=()
for ((i = 0; i < PARTS; i++)); do
    ELFSCOPE_CHAIN_SHARD="$i/$PARTS" ELFSCOPE_CHAIN_JOBS=$(((4 + PARTS - 1) / PARTS)) \
        ELFSCOPE_CHAIN_OUT="$PWD/chain_sweep/part$i" \
        taskset -c 2-7 ./elfscope_chain_test --gtest_filter='ChainRules.WalksOfSoundDumps*' \
        >"chain_sweep/part$i.txt" 2>&1 &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
exec env ELFSCOPE_CHAIN_JOIN="$PWD/chain_sweep" taskset -c 2-7 ./elfscope_chain_test \
    --gtest_filter='ChainRules.WalksOfSoundDumps*'
