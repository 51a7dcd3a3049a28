#!/usr/bin/env bash
# The whole sweeps of Flashgate's tests (CI runs a sample of each); each
# prints its cases and failures by form, and the first case of each fault:
#   downloader/tests/sweep.sh [BUILD_DIR]
# Four sweeps run at a time, each into its own log, shown whole in order at
# the end. The settings sweeps save some 200,000 files, each flushed to the
# disk: on a memory file system (TMPDIR, /dev/shm by default) that takes
# minutes, not hours. Every sweep runs to its end; the exit code is 1 when
# any of them failed.
set -uo pipefail
build=${1:-build-test}
export FLASHGATE_SWEEP=full QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
sweeps=(
  "flashgate_engine_test SettingsLanguages.EveryFormInEveryScriptIsReadAndSavedInItsOwnFormOrToldAndLeftAlone"
  "flashgate_engine_test SettingsLanguages.AUtf16FileThatLostOrGainedAByteIsToldAndLeftAlone"
  "flashgate_serial_test FlashDumpLatePage.*"
  "flashgate_engine_test SettingsKill.*"
  "flashgate_engine_test SettingsFile.EveryFormAnEditorLeavesIsReadAndKeptOrToldAndLeftAlone"
  "flashgate_serial_test SerialDownload.NothingAnAbortedRunWasSentIsTakenAsAnAnswerOfTheNext"
)
for i in "${!sweeps[@]}"; do
  read -r program filter <<<"${sweeps[$i]}"
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
  { "$build/downloader/tests/$program" --gtest_filter="$filter" >"$logs/$i.log" 2>&1; echo $? >"$logs/$i.rc"; } &
done
wait
status=0
for i in "${!sweeps[@]}"; do
  echo "==== ${sweeps[$i]}"
  cat "$logs/$i.log"
  [ "$(cat "$logs/$i.rc")" = 0 ] || status=1
done
exit $status
