#!/bin/sh
# Runs the Windows build's tests under Wine: one Wine prefix inside the
# build directory, and one wineserver kept running for the whole suite,
# since starting Wine afresh for every program costs seconds.
#
#   tools/windows/run_tests.sh [build-windows]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "${1:-$here/../../build-windows}" && pwd)
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
mkdir -p "$WINEPREFIX"
# -p: stay up between programs; its output must not hold our pipes open.
# It fails when a server of this prefix is up already, which serves too.
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
# The first start creates the prefix (about half a minute, once). It must
# come before anything is put into dosdevices/: a prefix whose dosdevices/
# exists without C: and Z: hangs in Wine's own set-up.
"$here/wine.sh" cmd /c ver </dev/null >/dev/null 2>&1 || true
# An empty drive Y: for the test of a drive root (Wine maps drive letters
# by the links in dosdevices/).
rm -rf "$out/drive-y"
mkdir -p "$out/drive-y" "$WINEPREFIX/dosdevices"
ln -sfn "$out/drive-y" "$WINEPREFIX/dosdevices/y:"
export SHELVIX_TEST_DRIVE=Y:
ctest --test-dir "$out/shelvix" --output-on-failure --timeout 600
