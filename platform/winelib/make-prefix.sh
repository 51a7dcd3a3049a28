#!/bin/sh
# The Wine prefix that the Wine programs run in (it lives in the build folder).
#   make-prefix.sh PREFIX          creates it (about 10 s, once; later calls
#                                  bring it up to date when Wine has changed)
#   make-prefix.sh --stop PREFIX   ends the prefix's Wine server and whatever
#                                  still runs in it
set -eu
stop=0
if [ "${1:-}" = --stop ]; then
  stop=1
  shift
fi
[ $# -eq 1 ] || { echo "usage: make-prefix.sh [--stop] PREFIX" >&2; exit 2; }
WINEPREFIX=$(realpath -m "$1")  # Wine takes only absolute paths
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
if [ $stop = 1 ]; then
  # No server to end is fine too.
  [ ! -d "$WINEPREFIX" ] || wineserver -k 2>/dev/null || true
  exit 0
fi
# Up to date when it was made from this Wine's wine.inf (Wine's own test).
inf=/usr/share/wine/wine.inf
if [ -f "$WINEPREFIX/system.reg" ] && [ -f "$inf" ] &&
   [ "$(tr -dc 0-9 2>/dev/null <"$WINEPREFIX/.update-timestamp")" = "$(stat -c %Y "$inf")" ]; then
  exit 0
fi
mkdir -p "$(dirname "$WINEPREFIX")"
wine wineboot --init
wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "make-prefix.sh: no Wine prefix in $WINEPREFIX" >&2; exit 1; }
