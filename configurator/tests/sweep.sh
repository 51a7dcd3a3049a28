#!/usr/bin/env bash
# Pinloom's whole sweeps (CI runs a sample of each), with their figures:
# every repository design with one header changed by hand, opened and saved
# with -gen and in a window that is closed (the OpenGL build, then every
# 40th case in the Direct3D 12 build under Wine), and window sessions ended
# by each stop signal at each moment, in both builds.
#   configurator/tests/sweep.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build-test}" && pwd)
export PINLOOM_SWEEP=all
"$build/configurator/tests/pinloom_sweep_tests"
PINLOOM_SWEEP=40 PINLOOM_PROGRAM=$(find "$build" -path '*/configurator/d3d12host/pinloom-d3d12' | head -1) \
  "$build/configurator/tests/pinloom_sweep_tests" --gtest_filter='UnreadSections.*'
"$build/configurator/d3d12host/tests/pinloom_d3d12_program_tests" --gtest_filter='*StopSignal*'
