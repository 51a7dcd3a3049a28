#!/usr/bin/env bash
# The whole stop-anywhere sweep (CI runs a sample of it): every moment of the
# run, every stalled stream and layout, every kind of stop. Prints how many
# runs broke the rule per phase, per stalled stream, per layout, per kind of
# stop and per part of the rule, and keeps one line per run in
# BUILD_DIR/stop_anywhere_sweep.txt. From the top of the source tree, once
# the tests are built:
#   bash tools/tapscribe/tests/stop_anywhere_sweep.sh [BUILD_DIR]
# TAPSCRIBE_STOP_LANES (default 3) runs that many at once.
set -uo pipefail
build=${1:-build-test}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
lines="$build/stop_anywhere_sweep.txt"
TAPSCRIBE_STOP_SWEEP=1 TAPSCRIBE_STOP_LANES=${TAPSCRIBE_STOP_LANES:-3} \
  "$build/tools/tapscribe/tests/tapscribe_stop_test" >"$build/stop_anywhere_sweep.log" 2>&1
status=$?
grep -a "^CASE	" "$build/stop_anywhere_sweep.log" >"$lines" || true
# Fields: CASE, ok|FAIL, phase, stalled streams, layout, stop, seconds, broken
# parts, moment aimed at, description, slow probe call ("-" for none).
# TAPSCRIBE_STOP_ONLY="slow call" runs only the stops during a slow probe call.
awk -F'\t' '
function count(table, key) { runs[table, key]++; if ($2 == "FAIL") failed[table, key]++; keys[table, key] = 1 }
{
    total++; if ($2 == "FAIL") bad++
    count("phase", $3); count("stalled streams", $4); count("layout", $5); count("stop", $6)
    count("moment aimed at", $9)
    slow = $11; delay = slow; sub(/.* takes /, "", delay); if (slow == "-") delay = "no slow call"
    count("slow probe call", slow); count("probe-call delay", delay)
    if (slow != "-" && $8 !~ /not ended/ && $7 > slowest[delay]) slowest[delay] = $7
    if ($2 == "FAIL") { n = split($8, parts, ","); for (i = 1; i <= n; i++) broken[parts[i]]++ }
    if ($8 !~ /not ended/ && $7 > longest[$3]) longest[$3] = $7
}
END {
    printf "stop anywhere, whole sweep: %d runs, %d broke the rule\n", total, bad
    split("phase|stalled streams|layout|stop|moment aimed at|slow probe call|probe-call delay", tables, "|")
    for (t = 1; t <= 7; t++) {
        printf "\nper %s:\n", tables[t]
        for (k in keys) { split(k, pair, SUBSEP); if (pair[1] == tables[t]) printf "  %-40s %5d runs, %5d broke the rule\n", pair[2], runs[k], failed[k] + 0 | "sort" }
        close("sort")
    }
    printf "\nlongest from a stop to the end of a run that ended, per phase:\n"
    for (p in longest) printf "  %-28s %5.2f s\n", p, longest[p] | "sort"
    close("sort")
    printf "\nlongest from a stop to the end of a run that ended, per probe-call delay:\n"
    for (d in slowest) printf "  %-28s %5.2f s\n", d, slowest[d] | "sort"
    close("sort")
    printf "\nparts of the rule broken (a run may break several):\n"
    for (b in broken) printf "  %-28s %5d runs\n", b, broken[b] | "sort"
    close("sort")
}' "$lines"
echo
echo "one line per run: $lines; the test output: $build/stop_anywhere_sweep.log"
exit $status
