#!/usr/bin/env bash
# Formats changed C and C++ code with the tree's .clang-format files (each
# file takes the nearest one above it). Not part of CI.
#
#   scripts/format.sh [--check] [--whole] [BASE]
#
# Formats the lines changed since BASE (default HEAD: what is not committed
# yet; give main for a whole branch), so that the code around them stays as
# it is; new files are formatted whole. --whole formats every changed file
# whole. --check changes nothing: it shows what would change and exits with 1.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0 whole=0 base=HEAD
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --whole) whole=1 ;;
    -h | --help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "format.sh: unknown option $1" >&2; exit 2 ;;
    *) base=$1 ;;
  esac
  shift
done
command -v clang-format >/dev/null ||
  { echo "format.sh: clang-format is not installed (Debian: apt-get install clang-format)" >&2; exit 2; }

# Changes of this branch only: against the point where it left BASE.
base=$(git merge-base "$base" HEAD)
code='\.(c|cc|cpp|h|hpp)$'
mapfile -t changed < <(git diff --name-only --diff-filter=ACMR "$base" -- | grep -E "$code" || true)
mapfile -t new < <(git ls-files --others --exclude-standard | grep -E "$code" || true)
if [ ${#changed[@]} -eq 0 ] && [ ${#new[@]} -eq 0 ]; then
  echo "format.sh: no C or C++ file changed"
  exit 0
fi

# Whole files: the new ones always, the changed ones with --whole.
whole_files=("${new[@]}")
[ "$whole" = 1 ] && whole_files+=("${changed[@]}")
differs=0
for f in "${whole_files[@]}"; do
  if [ "$check" = 1 ]; then
    clang-format --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - || differs=1
  else
    clang-format -i --style=file "$f"
  fi
done

# Changed lines only.
if [ "$whole" = 0 ] && [ ${#changed[@]} -gt 0 ]; then
  if [ "$check" = 1 ]; then
    out=$(git clang-format --diff "$base" -- "${changed[@]}")
    case "$out" in
      "no modified files to format" | "clang-format did not modify any files") ;;
      *) echo "$out"; differs=1 ;;
    esac
  else
    git clang-format --force --quiet "$base" -- "${changed[@]}" >/dev/null
  fi
fi

if [ "$check" = 1 ] && [ "$differs" = 1 ]; then
  echo "format.sh: the changes above are not formatted yet (the same command without --check formats them)"
  exit 1
fi
[ "$check" = 1 ] && echo "format.sh: formatted as the .clang-format files say"
exit 0
