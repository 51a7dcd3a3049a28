#!/usr/bin/env bash
# The whole sweeps of Flashgate's tests (CI runs a sample of each):
#   downloader/tests/sweep.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build-test}
export FLASHGATE_SWEEP=full QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/downloader/tests/flashgate_engine_test" \
  --gtest_filter='SettingsFile.EveryFormAnEditorLeavesIsReadAndKeptOrToldAndLeftAlone'
"$build/downloader/tests/flashgate_serial_test" \
  --gtest_filter='SerialDownload.NothingAnAbortedRunWasSentIsTakenAsAnAnswerOfTheNext'
