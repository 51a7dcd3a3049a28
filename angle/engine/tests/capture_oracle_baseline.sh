#!/usr/bin/env bash
# Makes data/reads_7858e48.txt again: the reads of the landed version before
# the tone check (commit 7858e48) of every capture of the side-by-side plan.
# That version's library is built without sanitizers in a temporary worktree
# (or taken from BASELINE_LIBRARY when it names one already built), the tool
# from this tree in build-sweep; JOBS processes (default 4) read a share of
# the cells each, and the reads are merged in the plan's order.
#   bash angle/engine/tests/capture_oracle_baseline.sh
set -euo pipefail
cd "$(dirname "$0")/../../.."
top=$PWD
commit=7858e48
jobs=${JOBS:-4}
work=$(mktemp -d /tmp/anglelib-baseline.XXXXXX)
cleanup() {
  if [ -d "$work/src" ]; then git -C "$top" worktree remove --force "$work/src" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

library=${BASELINE_LIBRARY:-}
if [ -z "$library" ]; then
  git -C "$top" worktree add --detach "$work/src" "$commit" >/dev/null
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/build" -j "$jobs" -t anglelib
  library=$work/build/angle/engine/libanglelib.so
fi

cmake -S . -B build-sweep -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-sweep -j "$jobs" -t capture_oracle
tool=build-sweep/angle/engine/tests/capture_oracle

pids=()
for ((k = 0; k < jobs; ++k)); do
  "$tool" read "$library" "$work/reads.$k" --shard "$k/$jobs" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$tool" merge angle/engine/tests/data/reads_7858e48.txt "$work"/reads.*
echo "capture_oracle_baseline.sh: angle/engine/tests/data/reads_7858e48.txt"
