#!/usr/bin/env bash
# The main job on the build under test, without a display: scripts/run.sh
# runs the demo, whose last line says that the download was verified; with
# the simulator refusing every page, the last line says what failed and the
# exit code is not 0.
#   demo_test.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
unset DISPLAY WAYLAND_DISPLAY
fail() { echo "FAIL: $*"; exit 1; }

rm -f "$build/flashgate-demo.png"
rc=0
text=$(SUITE_NO_BUILD=1 BUILD_DIR=$build bash "$root/scripts/run.sh" 2>/dev/null) || rc=$?
last=$(tail -n 1 <<<"$text")
[ "$rc" = 0 ] || fail "exit code $rc: $text"
[ "$last" = "run-demo: downloaded 96 KiB, verified, launched: OK" ] || fail "last line '$last'"
grep -qx "run-demo: the window is saved to .*/flashgate-demo.png" <<<"$text" || fail "no picture named: $text"
[ -f "$build/flashgate-demo.png" ] || fail "no picture"
echo "ok: $last"

rc=0
text=$(bash "$root/downloader/demo/run-demo.sh" "$build" --refuse-pages 2>/dev/null) || rc=$?
last=$(tail -n 1 <<<"$text")
[ "$rc" != 0 ] || fail "a refused download ends with exit code 0: $text"
case "$last" in
  "run-demo: FAILED: the chip holds 0 of the image's 12 pages;"*"not launched") ;;
  *) fail "last line '$last'" ;;
esac
echo "ok: $last"
