#!/usr/bin/env bash
# Screenshots at the program's default window size (1280 x 720) under Xvfb:
# both views and every editor of BirchP, AlderM and CedarN, each model with
# its whole design from configurator/tests/data.
#   editor_shots.sh BUILD_DIR OUT_FOLDER [MODEL...]
# OUT_FOLDER/MODEL/ gets pinloom-top-view.png and pinloom-clock-tree.png (the
# "Validation" window moved to the lower right corner), and editor-NAME.png
# for every peripheral and the PLL (pinloom_editor_shots: the editor at the
# width the program gives it, the window's full height, every section open).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
shot=$root/platform/xvfb/xvfb-shot
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
models=("$@")
[ ${#models[@]} -gt 0 ] || models=(BirchP AlderM CedarN)
pinloom=$build/configurator/core/pinloom
tool=$build/configurator/core/pinloom_editor_shots

key_of() {
  case "$1" in
    Birch*) echo birche ;;
    Alder[KLMN]) echo aldere ;;
    Alder*) echo alderf ;;
    Cedar*) echo cedare ;;
  esac
}

# One screenshot: NAME OUT.png PROGRAM ARGS... (the design is the last
# argument; each run writes into its own copy).
one() {
  local model=$1 png=$2
  shift 2
  local dir
  dir=$(mktemp -d)
  cp "$root/configurator/tests/data/${model,,}_design.ini" "$dir/design.ini"
  if [ "$1" = views ]; then
    printf '\n[Window][Validation]\nPos=880,520\nSize=390,190\n' >>"$dir/design.ini"
    "$here/screenshots.sh" "$pinloom" "$(key_of "$model")" "$dir/design.ini" "$dir" >/dev/null 2>&1
    mv "$dir/pinloom-top-view.png" "$dir/pinloom-clock-tree.png" "$(dirname "$png")/"
  elif [ "$1" = PLL ]; then
    "$shot" -w 10 -o "$png" -- "$here/click_then_run.sh" 133 41 "$tool" "$(key_of "$model")" "$dir/design.ini" PLL \
      >/dev/null 2>&1
  else
    "$shot" -w 8 -o "$png" -- "$tool" "$(key_of "$model")" "$dir/design.ini" "$1" >/dev/null 2>&1
  fi
  rm -rf "$dir"
  echo "$png"
}
export -f one key_of
export root here shot pinloom tool

for model in "${models[@]}"; do
  mkdir -p "$out/$model"
  echo "$model views $out/$model/views"
  for name in $("$tool" --list "$model"); do echo "$model $name $out/$model/editor-$name.png"; done
done | while read -r model name png; do printf '%s\0%s\0%s\0' "$model" "$png" "$name"; done |
  xargs -0 -n 3 -P 3 bash -c 'one "$0" "$1" "$2"'
