#!/bin/sh
# The run script of a Wine program, with stand-ins for Wine and the prefix
# maker: the prefix is made once and without the display, so that no window
# of Wine's comes before the program's; the program gets the display, its
# arguments and the suite's Wine settings.
set -eu
runner=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
cat >"$tmp/bin/wine" <<'WINE'
#!/bin/sh
echo "wine display=${DISPLAY:-none} prefix=$WINEPREFIX overrides=$WINEDLLOVERRIDES debug=$WINEDEBUG args=$*"
WINE
chmod +x "$tmp/bin/wine"

fail() { echo "$1"; echo "$out"; exit 1; }
run() { PATH="$tmp/bin:$PATH" DISPLAY=:77 WINEPREFIX="$tmp/prefix" "$runner" birche "my design.ini" 2>&1; }

out=$(run)
echo "$out" | grep -qx "make-prefix display=none" || fail "the prefix was not made, or made on the display"
echo "$out" | grep -q "^wine display=:77 prefix=$tmp/prefix overrides=mscoree,mshtml=;winedbg.exe=d debug=-all args=.*/fake.exe.so birche my design.ini$" ||
  fail "the program did not run as expected"
out=$(run)
if echo "$out" | grep -q make-prefix; then fail "the prefix was made again"; fi
echo "run script works"
