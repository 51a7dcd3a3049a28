#!/usr/bin/env bash
# A real window on a private display: the screenshot shows what it drew, and a
# program that ends by itself passes its exit code through.
set -euo pipefail
shot=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$shot" -s 320x200 -w 3 -o "$out/red.png" -- display -geometry +0+0 -size 320x200 xc:red
[ "$(identify -format '%wx%h' "$out/red.png")" = 320x200 ] || { echo "wrong screenshot size"; exit 1; }
pixel=$(convert "$out/red.png" -format '%[pixel:p{160,100}]' info:)
case "$pixel" in
  *red*|*"255,0,0"*) ;;
  *) echo "expected a red window, got $pixel"; exit 1 ;;
esac

# With -W the shot comes soon after the window shows, not after -w seconds.
start=$SECONDS
"$shot" -s 320x200 -w 30 -W -o "$out/late.png" -- sh -c 'sleep 1; exec display -geometry +0+0 -size 320x200 xc:blue'
[ $((SECONDS - start)) -lt 15 ] || { echo "-W waited for -w"; exit 1; }
pixel=$(convert "$out/late.png" -format '%[pixel:p{160,100}]' info:)
case "$pixel" in
  *blue*|*"0,0,255"*) ;;
  *) echo "expected a blue window, got $pixel"; exit 1 ;;
esac

rc=0
"$shot" -w 5 -- sh -c 'exit 7' || rc=$?
[ "$rc" = 7 ] || { echo "exit code $rc, expected 7"; exit 1; }
echo "xvfb-shot works"
