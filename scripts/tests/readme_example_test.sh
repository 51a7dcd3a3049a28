#!/usr/bin/env bash
# Runs the first example of a README against the build under test, so that
# the example cannot rot: the first indented block after "## First example",
# run with bash from a folder where "build" is the build folder. It must
# succeed, and its output must match every pattern given.
#   readme_example_test.sh BUILD_DIR README.md PATTERN...
set -euo pipefail
build=$(cd "$1" && pwd)
readme=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The block: lines indented by four spaces (and blank lines between them)
# after the heading, up to the first line of text.
awk '
  /^## First example/ { section = 1; next }
  section && /^    / { block = 1; print substr($0, 5); next }
  section && block && /^$/ { print; next }
  section && block { exit }
' "$readme" >"$work/example.sh"
[ -s "$work/example.sh" ] || { echo "FAIL: no first example in $readme"; exit 1; }
echo "--- $readme:"
cat "$work/example.sh"

ln -s "$build" "$work/build"
rc=0
out=$(cd "$work" && bash -e example.sh 2>&1) || rc=$?
echo "--- output:"
echo "$out"
[ "$rc" = 0 ] || { echo "FAIL: exit code $rc"; exit 1; }
for pattern in "$@"; do
  grep -qE -- "$pattern" <<<"$out" || { echo "FAIL: no line matches '$pattern'"; exit 1; }
done
echo "--- the first example works"
