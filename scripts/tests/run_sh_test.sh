#!/usr/bin/env bash
# scripts/run.sh without a display, on the build under test: each window
# program runs on a private Xvfb display and the last line names its
# screenshot, which shows a window.
#   run_sh_test.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export SUITE_NO_BUILD=1 BUILD_DIR=$build

fail() { echo "FAIL: $*"; exit 1; }

# run_sh NAME ARGS...: runs run.sh; sets rc, text (all output) and last (its last line).
run_sh() {
  rc=0
  text=$(bash "$root/scripts/run.sh" "$@" 2>&1) || rc=$?
  last=$(grep '^run.sh: ' <<<"$text" | tail -n 1 || true)
}

expect_screenshot() {
  local name=$1
  shift
  run_sh "$name" "$@"
  [ "$rc" = 0 ] || fail "$name: exit code $rc: $text"
  case "$last" in
    "run.sh: screenshot of $name: "*) ;;
    *) fail "$name: last line '$last'" ;;
  esac
  local shot=${last#"run.sh: screenshot of $name: "}
  [ -f "$shot" ] || fail "$name: no file $shot"
  [ "$(identify -format '%k' "$shot")" -gt 1 ] || fail "$name: the screenshot is blank"
  grep -qi 'display' <<<"$(grep -v '^run.sh: ' <<<"$text")" && fail "$name: display error: $text"
  echo "ok: $last"
}

expect_screenshot flashgate
expect_screenshot azimuthview
expect_screenshot pinloom birche "$out/design.ini"

# Console programs run as they are, on the terminal.
run_sh elfscope
[ -z "$last" ] && grep -q '^To get help on a specific functionality:' <<<"$text" || fail "elfscope: $rc $text"
echo "run.sh works without a display"
