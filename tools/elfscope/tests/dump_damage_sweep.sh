#!/usr/bin/env bash
# The whole damage sweep of the dump reader (the suite runs a seeded sample):
#  - DumpDamage: every record of every test dump, as written and with console
#    text between its records, in the first generator's forms;
#  - DamageRules: every record line and register line of every layout (dense,
#    without zero records, split pages, a page named with no record, extended
#    addresses followed by no record, segment and start records, two register
#    blocks) in every form of the generator without limits, its parameters
#    going through their ranges; every single-character damage of each
#    extended and segment address; console text in every layout.
# Builds the tests without sanitizers into build-sweep/ and prints the counts:
# cases, failures per rule, per form, per kind of line and per layout, and the
# first failure of each form on each kind of line. Exits non-zero when a case
# fails. FILTER narrows it (a GoogleTest filter, e.g. 'DamageRules.*').
# SLICES=N runs it as N processes side by side, each on every Nth layout and
# dump; each slice prints its own counts (sum them for the whole).
set -euo pipefail
cd "$(dirname "$0")/../../.."
BUILD=${BUILD_DIR:-build-sweep}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "${JOBS:-4}" --target elfscope_test >/dev/null
FILTER=${FILTER:-DumpDamage.*:RecordEvidence.*:DamageGenerator.*:DamageRules.*}
SLICES=${SLICES:-1}
if [ "$SLICES" -le 1 ]; then
  exec env ELFSCOPE_DAMAGE_SWEEP=all "$BUILD/tools/elfscope/tests/elfscope_test" --gtest_filter="$FILTER"
fi
OUT=$(mktemp -d)
pids=()
for ((k = 0; k < SLICES; ++k)); do
  ELFSCOPE_DAMAGE_SWEEP=all ELFSCOPE_DAMAGE_SLICE="$k/$SLICES" "$BUILD/tools/elfscope/tests/elfscope_test" \
    --gtest_filter="$FILTER" >"$OUT/slice$k.txt" 2>&1 &
  pids+=($!)
done
status=0
for ((k = 0; k < SLICES; ++k)); do
  wait "${pids[$k]}" || status=1
  echo "=== slice $k/$SLICES"
  cat "$OUT/slice$k.txt"
done
rm -rf "$OUT"
exit $status
