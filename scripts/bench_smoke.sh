#!/usr/bin/env bash
# CI's smoke run of one benchmark program: every benchmark in it runs once,
# briefly (SUITE_BENCH_SMOKE is set for those that can shrink their work),
# and its figures are not judged. It fails when the program fails, when a
# benchmark ends with an error, or when nothing was measured.
#   scripts/bench_smoke.sh BENCHMARK_PROGRAM
set -uo pipefail
program=$1
out=$(SUITE_BENCH_SMOKE=1 "$program" --benchmark_min_time=0.001 --benchmark_format=json)
status=$?
if [ "$status" -ne 0 ]; then
  printf '%s\n' "$out"
  echo "bench_smoke: $program exited with $status" >&2
  exit 1
fi
printf '%s\n' "$out" | awk -v program="$program" '
  /"name":/ { name = $2; sub(/,$/, "", name) }
  /"run_type": "iteration"/ { runs++ }
  /"error_occurred": true/ { bad[name] = 1 }
  /"error_message":/ { sub(/^ *"error_message": /, ""); print "bench_smoke: " name ": " $0 > "/dev/stderr" }
  /"iterations":|"real_time":/ { v = $2; sub(/,/, "", v); if (v + 0 == 0) bad[name] = 1 }
  END {
    if (runs == 0) { print "bench_smoke: " program " measured nothing" > "/dev/stderr"; exit 1 }
    failed = ""
    for (n in bad) failed = failed " " n
    if (failed != "") { print "bench_smoke: failed or measured nothing:" failed > "/dev/stderr"; exit 1 }
    print "bench_smoke: " runs " benchmarks of " program " ran"
  }'
