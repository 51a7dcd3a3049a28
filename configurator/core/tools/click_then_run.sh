#!/usr/bin/env bash
# Starts a program, then clicks once at X Y on its display (for screenshots
# of a tab other than the first). Usage: click_then_run.sh X Y PROGRAM ARGS...
# The click waits until the program has drawn a few frames, even on a busy
# machine, and holds the button over more than one frame.
set -euo pipefail
x=$1 y=$2
shift 2
"$@" &
app=$!
sleep 5
xdotool mousemove "$x" "$y"
sleep 0.3
xdotool mousedown 1
sleep 0.2
xdotool mouseup 1
wait "$app"
