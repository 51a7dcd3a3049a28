#!/usr/bin/env bash
# The whole side-by-side sweep (CI runs a seeded sample of it): every capture
# of the plan read by the library under test, judged against the reads of the
# landed version before the tone check (data/reads_7858e48.txt). Prints the
# table per cell (reads ok and their error for both versions, broken rules),
# the sums per option set and group, the broken rules and examples of each;
# exits with 1 when a rule is broken.
#   bash angle/engine/tests/capture_oracle_sweep.sh [BUILD_DIR]
# Without BUILD_DIR the library and the tool are built without sanitizers in
# build-sweep. JOBS processes (default 4) read a share of the cells each; the
# reads are kept in BUILD_DIR/capture_oracle_reads.txt.
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-}
jobs=${JOBS:-4}
if [ -z "$build" ]; then
  build=build-sweep
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$jobs" -t anglelib capture_oracle >/dev/null
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
tool=$build/angle/engine/tests/capture_oracle
library=$build/angle/engine/libanglelib.so
work=$(mktemp -d /tmp/anglelib-sweep.XXXXXX)
trap 'rm -rf "$work"' EXIT
pids=()
for ((k = 0; k < jobs; ++k)); do
  "$tool" read "$library" "$work/reads.$k" --shard "$k/$jobs" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$tool" merge "$build/capture_oracle_reads.txt" "$work"/reads.*
exec "$tool" compare angle/engine/tests/data/reads_7858e48.txt "$build/capture_oracle_reads.txt"
