#!/usr/bin/env bash
# Pinloom's whole value sweep (CI runs a seeded sample of it), with its
# figures: every key of every model's empty design and of the repository's
# designs given a value in another form, a comment after its line's last
# value or a second line, opened and saved with -gen in the OpenGL build;
# and every N-th of those edits in the Direct3D 12 build under Wine
# (PINLOOM_VALUE_SWEEP_D3D12=N, default 25; each Wine run takes seconds).
# The sweep holds some 5,500 edits of three -gen runs each: hours under the
# sanitizers; PINLOOM_SWEEP=N in the environment of a run of the test
# program itself runs every N-th (every 20th took 20 minutes with four jobs
# on a loaded machine).
#   configurator/tests/value_sweep.sh [BUILD_DIR]
# PINLOOM_SWEEP_JOBS programs run at once (default 4); PINLOOM_SWEEP_REPORT
# names a file that gets every edit as it is done; PINLOOM_SWEEP_KIND runs
# one kind of edit only ("-KIND": every kind but that one); with
# PINLOOM_SWEEP=N, PINLOOM_SWEEP_FIRST=K runs the edits K, K + N, K + 2N, ...
# (default 0), so that N runs with K = 0 ... N - 1 run each edit once.
set -uo pipefail
build=$(cd "${1:-build-test}" && pwd)
d3d12=$(find "$build" -path '*/configurator/d3d12host/pinloom-d3d12' | head -1)
status=0
echo "== OpenGL build"
PINLOOM_SWEEP=all "$build/configurator/tests/pinloom_sweep_tests" --gtest_filter='ValueEdits.*' || status=1
echo "== Direct3D 12 build, every ${PINLOOM_VALUE_SWEEP_D3D12:-25}th edit"
PINLOOM_SWEEP=${PINLOOM_VALUE_SWEEP_D3D12:-25} PINLOOM_PROGRAM=$d3d12 \
  "$build/configurator/tests/pinloom_sweep_tests" --gtest_filter='ValueEdits.*' || status=1
exit $status
