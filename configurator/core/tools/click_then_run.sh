#!/usr/bin/env bash
# Starts a program, then clicks once at X Y on its display (for screenshots
# of a tab other than the first). Usage: click_then_run.sh X Y PROGRAM ARGS...
set -euo pipefail
x=$1 y=$2
shift 2
"$@" &
app=$!
sleep 1.5
xdotool mousemove "$x" "$y" click 1
wait "$app"
