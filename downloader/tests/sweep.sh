#!/usr/bin/env bash
# The whole sweeps of Flashgate's tests (CI runs a sample of each); each
# prints its cases and failures by form, and the first case of each fault:
#   downloader/tests/sweep.sh [BUILD_DIR [TEXT]]
# With TEXT only the sweeps whose line below holds it run ("Generator",
# "FlashDump", ...). Four sweeps run at a time, each into its own log, shown
# whole in order at the end; the settings generator's runs are split in four
# parts and its faults at every place of a line in two, and its tables are
# added up at the very end. The settings sweeps
# save some 950,000 files, each flushed to the disk: on a memory file system
# (TMPDIR, /dev/shm by default) that takes minutes, not hours. Every sweep
# runs to its end; the exit code is 1 when any of them failed.
set -uo pipefail
build=${1:-build-test}
only=${2:-}
export FLASHGATE_SWEEP=full QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Program, test filter, and settings of the environment for this part.
all=(
  "flashgate_engine_test SettingsGenerator.RunsOfOneCharacterAtEveryLengthAreReadOrToldAndLeftAlone FLASHGATE_SWEEP_SHARD=0/4"
  "flashgate_engine_test SettingsGenerator.RunsOfOneCharacterAtEveryLengthAreReadOrToldAndLeftAlone FLASHGATE_SWEEP_SHARD=1/4"
  "flashgate_engine_test SettingsGenerator.RunsOfOneCharacterAtEveryLengthAreReadOrToldAndLeftAlone FLASHGATE_SWEEP_SHARD=2/4"
  "flashgate_engine_test SettingsGenerator.RunsOfOneCharacterAtEveryLengthAreReadOrToldAndLeftAlone FLASHGATE_SWEEP_SHARD=3/4"
  "flashgate_engine_test SettingsGenerator.FilesOfEverySizeCaseAndDressingAreReadOrToldAndLeftAlone"
  "flashgate_engine_test SettingsGenerator.FilesWithTwoOrThreeBytesFaultyAreToldAndLeftAloneOrReadRight"
  "flashgate_engine_test SettingsGenerator.TwoAndThreeByteFaultsAtEveryPlaceOfALineAreToldAndLeftAloneOrReadRight FLASHGATE_SWEEP_SHARD=0/2"
  "flashgate_engine_test SettingsGenerator.TwoAndThreeByteFaultsAtEveryPlaceOfALineAreToldAndLeftAloneOrReadRight FLASHGATE_SWEEP_SHARD=1/2"
  "flashgate_engine_test SettingsLanguages.EveryFormInEveryScriptIsReadAndSavedInItsOwnFormOrToldAndLeftAlone"
  "flashgate_engine_test SettingsLanguages.AUtf16FileThatLostOrGainedAByteIsToldAndLeftAlone"
  "flashgate_serial_test FlashDumpLatePage.*"
  "flashgate_engine_test SettingsKill.*"
  "flashgate_engine_test SettingsFile.EveryFormAnEditorLeavesIsReadAndKeptOrToldAndLeftAlone"
  "flashgate_serial_test SerialDownload.NothingAnAbortedRunWasSentIsTakenAsAnAnswerOfTheNext"
)
sweeps=()
for s in "${all[@]}"; do [[ "$s" == *"$only"* ]] && sweeps+=("$s"); done
for i in "${!sweeps[@]}"; do
  read -r program filter env <<<"${sweeps[$i]}"
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
  {
    start=$SECONDS
    env ${env:-} "$build/downloader/tests/$program" --gtest_filter="$filter" >"$logs/$i.log" 2>&1
    echo $? >"$logs/$i.rc"
    echo $((SECONDS - start)) >"$logs/$i.seconds"
  } &
done
wait
status=0
for i in "${!sweeps[@]}"; do
  echo "==== ${sweeps[$i]} ($(cat "$logs/$i.seconds") s)"
  grep -av "^TALLY	" "$logs/$i.log"
  [ "$(cat "$logs/$i.rc")" = 0 ] || status=1
done
# The settings generator's tables, its parts added up.
if cat "$logs"/*.log | grep -aq "^TALLY	"; then
  echo "==== the settings generator, whole"
  cat "$logs"/*.log | grep -a "^TALLY	" | awk -F'\t' '
    { cases[$2 SUBSEP $3] += $4; failed[$2 SUBSEP $3] += $5; sweeps[$2] = 1 }
    END {
      for (s in sweeps) {
        printf "%s:\n", s
        for (k in cases) { split(k, p, SUBSEP); if (p[1] == s) printf "  %-62s %8d cases %8d failed\n", p[2], cases[k], failed[k] | "sort" }
        close("sort")
      }
    }'
fi
exit $status
