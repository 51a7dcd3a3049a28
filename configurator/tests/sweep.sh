#!/usr/bin/env bash
# Pinloom's whole sweeps (CI runs a sample of each), with their figures:
# every line edit of every repository design and of every model's empty
# design, opened and saved with -gen in the OpenGL build and in the
# Direct3D 12 build under Wine, and in windows that are closed (every 25th
# edit in the OpenGL build, every 100th in the Direct3D 12 build); window
# sessions ended by each stop signal at each moment, in both builds; and the
# value sweep (value_sweep.sh).
#   configurator/tests/sweep.sh [BUILD_DIR]
# Each run of the Direct3D 12 build under Wine takes some 4 s, so that its
# whole -gen sweep (about 1800 edits, two or three runs each) takes hours;
# PINLOOM_SWEEP_D3D12=N runs every N-th edit in the Direct3D 12 build only;
# PINLOOM_SWEEP_JOBS programs run at once (default 4); PINLOOM_SWEEP_REPORT
# names a file that gets every edit as it is done.
set -uo pipefail
build=$(cd "${1:-build-test}" && pwd)
d3d12=$(find "$build" -path '*/configurator/d3d12host/pinloom-d3d12' | head -1)
status=0
echo "== OpenGL build"
PINLOOM_SWEEP=all PINLOOM_SWEEP_WINDOWS=${PINLOOM_SWEEP_WINDOWS:-25} \
  "$build/configurator/tests/pinloom_sweep_tests" --gtest_filter='-ValueEdits.*' || status=1
echo "== Direct3D 12 build"
PINLOOM_SWEEP=${PINLOOM_SWEEP_D3D12:-all} PINLOOM_SWEEP_WINDOWS=100 PINLOOM_PROGRAM=$d3d12 \
  "$build/configurator/tests/pinloom_sweep_tests" --gtest_filter='LineEdits.*' || status=1
"$build/configurator/d3d12host/tests/pinloom_d3d12_program_tests" --gtest_filter='*StopSignal*' || status=1
"$(dirname "$0")/value_sweep.sh" "$build" || status=1
exit $status
