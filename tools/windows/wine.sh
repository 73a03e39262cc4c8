#!/bin/sh
# Runs a Windows program under Debian's wine64, in the Wine prefix of the
# Windows build (build-windows/wine unless WINEPREFIX says otherwise), with
# Wine's own diagnostics off. CTest runs the Windows tests through this.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=$here/../../build-windows/wine}"
: "${WINEDEBUG:=-all}"
# No Mono or Gecko: nothing here needs them, and Wine would ask for them.
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
for wine in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  [ -n "$wine" ] && [ -x "$wine" ] && exec "$wine" "$@"
done
echo "wine.sh: wine64 is not installed (Debian package wine64)" >&2
exit 127
