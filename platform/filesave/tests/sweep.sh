#!/usr/bin/env bash
# The whole leftover sweep of the save routine (CI runs a sample of it):
#   platform/filesave/tests/sweep.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build-test}
FILESAVE_SWEEP_ROUNDS=${2:-1000} "$build/platform/filesave/tests/filesave_tests" \
  --gtest_filter='FileSave.ASaveRemovesOnlyItsOwnLeftoversThatNoSaveHolds'
