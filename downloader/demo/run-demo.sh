#!/usr/bin/env bash
# Shows Flashgate doing a whole download: starts the simulated chip boot
# loader on a pseudo-terminal, writes an example image and a settings file
# that points at both, and starts Flashgate, which presses Start by itself.
# Once the chip has been launched (or nothing has happened for a while), the
# simulator is stopped and reports what the chip holds; the last line says
# whether that is the image, read back and launched ("... launched: OK"), or
# what failed. The exit code is 0 only when all of it holds.
#
#   downloader/demo/run-demo.sh [BUILD_DIR [SIMULATOR OPTIONS...]]
#
# BUILD_DIR defaults to build. Simulator options show failures, for example
# --refuse-pages. With a display, the window stays until you close it; without
# one, everything runs on a private Xvfb display and the window is saved as
# BUILD_DIR/flashgate-demo.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
[ $# -gt 0 ] && shift
[ -d "$build" ] || { echo "run-demo: no build folder $build" >&2; exit 2; }
build=$(cd "$build" && pwd)

find_exe() { find "$build" -type f -name "$1" -perm -u+x -not -path '*/CMakeFiles/*' | head -n 1; }
sim=$(find_exe flashgate-bootsim)
app=$(find_exe flashgate)
[ -n "$sim" ] && [ -n "$app" ] || { echo "run-demo: flashgate and flashgate-bootsim are not built in $build" >&2; exit 2; }

# Without a display, run again on a private one; the inner run takes the picture.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${FLASHGATE_DEMO_SHOT:-}" ]; then
  echo "run-demo: no display; running on a private Xvfb display"
  FLASHGATE_DEMO_SHOT="$build/flashgate-demo.png" QT_QPA_PLATFORM=xcb \
    exec "$root/platform/xvfb/xvfb-shot" -s 1000x850 -w 0 -k -- "$0" "$build" "$@"
fi

work=$(mktemp -d)
sim_pid="" app_pid=""
stop() {  # stop PID: ends the process and waits for it
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  [ -z "$app_pid" ] || stop "$app_pid"
  [ -z "$sim_pid" ] || stop "$sim_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "run-demo: interrupted"; exit 130' INT TERM

# The chip: paced at the wire speed, 25 ms per page write.
"$sim" --pace --page-write-ms 25 "$@" >"$work/sim.out" 2>"$work/sim.log" &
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
image_bytes=98304
head -c "$image_bytes" /dev/urandom >"$work/example-app.bin"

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

echo "run-demo: chip simulator on $pty; Flashgate downloads a 96 KiB example image into its flash"
# In the background, so that a signal to this script is handled at once.
"$app" "$work/settings.ini" :start &
app_pid=$!

# Follow the simulator's command log until the chip is launched, the window is
# closed, or no command has come for longer than Flashgate's own time-out
# (10 s): a download that gave up.
outcome=closed
last_size=-1 last_change=$SECONDS
while kill -0 "$app_pid" 2>/dev/null; do
  if grep -q '^bootsim: #\$jumpp' "$work/sim.log"; then outcome=launched; break; fi
  size=$(stat -c %s "$work/sim.log")
  if [ "$size" != "$last_size" ]; then last_size=$size last_change=$SECONDS; fi
  if [ $((SECONDS - last_change)) -ge 15 ]; then outcome=stalled; break; fi
  sleep 0.1
done

if [ "$outcome" != closed ]; then
  sleep 1  # the window shows the last log lines
  if [ -n "${FLASHGATE_DEMO_SHOT:-}" ]; then
    import -display "$DISPLAY" -window root "$FLASHGATE_DEMO_SHOT"
    echo "run-demo: the window is saved to $FLASHGATE_DEMO_SHOT"
  else
    echo "run-demo: the download has ended; close the Flashgate window to see the check"
    wait "$app_pid" 2>/dev/null || true
  fi
fi
stop "$app_pid"
app_pid=""
# The simulator says what the chip holds as it ends.
stop "$sim_pid"
sim_pid=""

holds=$(sed -n 's/^holds: //p' "$work/sim.out")
if [ -z "$holds" ]; then
  echo "run-demo: FAILED: the simulator did not report what the chip holds"
  exit 1
fi
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$holds"; }
pages=$((image_bytes / 8192))
problems=()
if [ "$(field flash_pages)" != "$pages" ] || [ "$(field first)" != 0x00004000 ] ||
  [ "$(field bytes)" != "$image_bytes" ]; then
  problems+=("the chip holds $(field flash_pages) of the image's $pages pages")
elif [ "$(field cksum)" != "$(cksum <"$work/example-app.bin" | cut -d' ' -f1)" ]; then
  problems+=("the chip's flash differs from the image")
fi
if [ "$(field read_back)" -lt "$pages" ]; then
  problems+=("not verified (read back $(field read_back) of $pages pages)")
fi
if [ "$(field entry)" != 0x00004000 ]; then
  problems+=("entry address $(field entry), not 0x00004000")
fi
if [ "$(field launched)" != flash ]; then
  problems+=("not launched")
fi

if [ ${#problems[@]} -eq 0 ]; then
  echo "run-demo: downloaded 96 KiB, verified, launched: OK"
  exit 0
fi
message=$(printf '; %s' "${problems[@]}")
echo "run-demo: FAILED: ${message:2}"
exit 1
