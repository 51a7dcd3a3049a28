#!/usr/bin/env bash
# The whole damage sweep of the dump reader (the suite runs a seeded sample),
# judged by the damage oracle (tests/dump_oracle.h, tests/dump_command_oracle.h):
#  - DamageRules: every record line and register line of every layout (dense,
#    without zero records, split pages, pages that go on where the last one
#    ended or above or below it, a page named with no record, extended
#    addresses followed by no record, records outside every region, segment
#    and start records, console text after the end record, two register
#    blocks, two dump files, the second naming its page, going on in the page
#    the first named last, or ending below what the first gave) in every form
#    of the damage generator (a "Name: 8hex" line of no register in place of
#    a line among them), its
#    parameters going through their ranges; every single-character damage of
#    each extended and segment address; console text outside and between the
#    records of every layout;
#  - DamageCommands: every dump command on the firmware dumps (dense and
#    without zero records), every form on every 40th data line and on every
#    other record and register line.
# Builds the tests without sanitizers into build-sweep/ and runs the sweep in
# SLICES processes side by side (default 4, on the cores of CPUS, default
# 2-7), then prints the counts added up over the slices: cases, cases judged,
# failures of rule (1), of rule (2) and of the command's naming of the damaged
# line (file:line), the cases excused by their reason, and the untellable
# cases (nothing in the damaged capture tells the damage) with their failures
# per rule apart, per form, per kind of line (or command) and per layout. Each slice's own output, with the first
# failure of each rule in each form on each kind of line, stays in LOG_DIR (default
# build-sweep/damage-sweep); while a part runs, progressK.tsv holds its counts so
# far and how far it came (a sweep stopped early is summed up by running this
# script's summing alone: SUM_ONLY=1). Exits non-zero when a case fails. FILTER narrows
# it (a GoogleTest filter, e.g. 'DamageRules.*'); ELFSCOPE_DAMAGE_LAYOUTS=TEXT to the
# layouts whose name holds TEXT; ELFSCOPE_DAMAGE_FRACTION=K/N runs an even part of the
# damaged cases of every layout (each layout's cases counted in order, those whose
# count is K modulo N), the same cases whatever SLICES is.
set -euo pipefail
cd "$(dirname "$0")/../../.."
BUILD=${BUILD_DIR:-build-sweep}
CPUS=${CPUS:-2-7}
FILTER=${FILTER:-DamageOracle.*:DamageGenerator.*:DamageRules.*:DamageCommands.*}
SLICES=${SLICES:-4}
LOG_DIR=${LOG_DIR:-$BUILD/damage-sweep}
status=0
if [ -z "${SUM_ONLY:-}" ]; then
  taskset -c "$CPUS" cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  taskset -c "$CPUS" cmake --build "$BUILD" -j "${JOBS:-4}" --target elfscope_test >/dev/null
  rm -rf "$LOG_DIR"
  mkdir -p "$LOG_DIR"
  pids=()
  for ((k = 0; k < SLICES; ++k)); do
    ELFSCOPE_DAMAGE_SWEEP=all ELFSCOPE_DAMAGE_SLICE="$k/$SLICES" ELFSCOPE_DAMAGE_TALLY="$LOG_DIR/tally$k.tsv" \
      ELFSCOPE_DAMAGE_PROGRESS="$LOG_DIR/progress$k.tsv" \
      taskset -c "$CPUS" "$BUILD/tools/elfscope/tests/elfscope_test" --gtest_filter="$FILTER" >"$LOG_DIR/slice$k.txt" 2>&1 &
    pids+=($!)
  done
  for ((k = 0; k < SLICES; ++k)); do
    wait "${pids[$k]}" || status=1
  done
fi
grep -h '^#' "$LOG_DIR"/progress*.tsv 2>/dev/null | sed 's/^# /unfinished: /' || true
# Rows of the slices added up, each table's rows by name, the tables in their order
# (with the counts so far of a part the slice did not finish).
cat "$LOG_DIR"/tally*.tsv "$LOG_DIR"/progress*.tsv 2>/dev/null | grep -v '^#' | awk -F'\t' -v OFS='\t' '
  { rank = $2 == "all" ? 0 : $2 == "form" ? 1 : $2 == "layout" ? 3 : 2; $2 = rank OFS $2; print }' |
  sort -t "$(printf '\t')" -k1,1 -k2,2n -k4,4 | awk -F'\t' '
  {
    key = $1 SUBSEP $3 SUBSEP $4
    if (!(key in seen)) { seen[key] = 1; order[++n] = key }
    for (i = 5; i <= NF; ++i) sum[key, i] += $i
  }
  END {
    for (j = 1; j <= n; ++j) {
      split(order[j], k, SUBSEP)
      if (k[1] != title) { title = k[1]; table = ""; printf "\n== %s\n", title }
      if (k[2] != table) {
        table = k[2]
        printf "  %-44s %9s %8s %8s %7s %7s %7s %8s %8s %8s %7s %7s %7s\n", table == "all" ? "" : table, "cases",
               "judged", "failed", "(1)", "(2)", "(f:l)", "ex:rec", "ex:reg", "untold", "u(1)", "u(2)", "u(f:l)"
      }
      printf "  %-44s", k[3]
      for (i = 5; i <= 16; ++i) printf (i == 5 ? " %9d" : i <= 7 ? " %8d" : i <= 10 ? " %7d" : i <= 13 ? " %8d" : " %7d"), sum[order[j], i]
      printf "\n"
    }
  }'
echo
echo "columns: (1) nothing moved or invented, (2) nothing sound lost, (f:l) a command's \"not confirmed\" names the"
echo "damaged line as file:line; excused: ex:rec noise made another sound record, ex:reg another whole register"
echo "line; untold: cases judged whose damaged capture tells nothing of the damage (a line lost whole or cut to"
echo "blanks), u(1) u(2) u(f:l) their failures (not in the columns before); * layouts whose intact capture fails"
echo "tests failed per slice:"
grep -h "^\[  FAILED  \] [A-Za-z]*\.[A-Za-z]* (" "$LOG_DIR"/slice*.txt | sed 's/ (.*//' | sort | uniq -c || true
echo "each slice's output (with the first failure of each rule in each form on each kind of line): $LOG_DIR/slice*.txt"
exit $status
