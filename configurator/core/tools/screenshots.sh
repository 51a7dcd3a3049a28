#!/usr/bin/env bash
# Screenshots of the top view and of the clock-tree tab under Xvfb.
#   screenshots.sh PINLOOM_PROGRAM FAMILY_KEY DESIGN_FILE OUT_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
shot=$here/../../../platform/xvfb/xvfb-shot
program=$1 key=$2 design=$3 out=$4
mkdir -p "$out"
"$shot" -w 8 -o "$out/pinloom-top-view.png" -- "$program" "$key" "$design"
"$shot" -w 10 -o "$out/pinloom-clock-tree.png" -- "$here/click_then_run.sh" 133 41 "$program" "$key" "$design"
echo "$out/pinloom-top-view.png"
echo "$out/pinloom-clock-tree.png"
