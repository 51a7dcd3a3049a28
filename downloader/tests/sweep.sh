#!/usr/bin/env bash
# The whole sweeps of Flashgate's tests (CI runs a sample of each); each
# prints its cases and failures by form:
#   downloader/tests/sweep.sh [BUILD_DIR]
# The settings sweeps save thousands of files, each flushed to the disk: on a
# memory file system (TMPDIR, /dev/shm by default) they take minutes, not an
# hour. Every sweep runs to its end; the exit code is 1 when any failed.
set -uo pipefail
build=${1:-build-test}
export FLASHGATE_SWEEP=full QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
status=0
run() {
  "$build/downloader/tests/$1" --gtest_filter="$2" || status=1
}
run flashgate_engine_test 'SettingsFile.EveryFormAnEditorLeavesIsReadAndKeptOrToldAndLeftAlone'
run flashgate_engine_test 'SettingsLanguages.*'
run flashgate_engine_test 'SettingsKill.*'
run flashgate_serial_test 'SerialDownload.NothingAnAbortedRunWasSentIsTakenAsAnAnswerOfTheNext'
run flashgate_serial_test 'FlashDumpLatePage.*'
exit $status
