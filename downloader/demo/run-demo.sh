#!/usr/bin/env bash
# Shows Flashgate doing a whole download: starts the simulated chip boot
# loader on a pseudo-terminal, writes an example image and a settings file
# that points at both, and starts Flashgate, which presses Start by itself.
# The simulator is stopped when Flashgate exits.
#
#   downloader/demo/run-demo.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
[ -d "$build" ] || { echo "run-demo: no build folder $build" >&2; exit 2; }
build=$(cd "$build" && pwd)

find_exe() { find "$build" -type f -name "$1" -perm -u+x -not -path '*/CMakeFiles/*' | head -n 1; }
sim=$(find_exe flashgate-bootsim)
app=$(find_exe flashgate)
[ -n "$sim" ] && [ -n "$app" ] || { echo "run-demo: flashgate and flashgate-bootsim are not built in $build" >&2; exit 2; }

# Without a display, run on a virtual one and keep a picture of the result.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${FLASHGATE_DEMO_HEADLESS:-}" ]; then
  shot="$build/flashgate-demo.png"
  echo "run-demo: no display; running on a virtual display, the window is saved to $shot"
  FLASHGATE_DEMO_HEADLESS=1 "$root/platform/xvfb/xvfb-shot" -s 1000x850 -w 12 -o "$shot" -- "$0" "$build"
  exit $?
fi

work=$(mktemp -d)
sim_pid="" app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The chip: paced at the wire speed, 25 ms per page write.
"$sim" --pace --page-write-ms 25 >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
pty=""
for _ in $(seq 1 100); do
  pty=$(sed -n 's/^pty: //p' "$work/sim.out" 2>/dev/null || true)
  [ -n "$pty" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log" >&2; exit 1; }
  sleep 0.05
done
[ -n "$pty" ] || { echo "run-demo: the simulator did not start" >&2; exit 1; }

# An example image of 96 KiB (twelve flash pages) at the start of flash.
head -c 98304 /dev/urandom >"$work/example-app.bin"

cat >"$work/settings.ini" <<INI
[uart]
Port=$pty
Baud=921600
Parity=
DataBits=8
StopBits=1
Timeout=10000

[options]
download=1
verify=1
redownload=1
entry=0x4000
set-entry=1
launch=1
protection.enabled=0
protection.unlock=0
UseScript=0
batch=0
batch.current=0
batch.limit=-1

[bin-0]
Checked=1
FileName=$work/example-app.bin
Address=16384
INI

echo "run-demo: chip simulator on $pty; settings in $work/settings.ini"
# In the background, so that a signal to this script is handled at once.
"$app" "$work/settings.ini" :start &
app_pid=$!
rc=0
wait "$app_pid" || rc=$?
app_pid=""
exit "$rc"
