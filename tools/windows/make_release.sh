#!/bin/sh
# Packs the built shelvix.exe and shelvix_gui.exe, the README and the
# licence notes of what the programs contain into one zip for users:
# build-windows/shelvix-VERSION-windows-x86_64.zip. A build without the
# window (SHELVIX_WINDOWS_GUI=OFF) packs shelvix.exe alone.
#
#   tools/windows/make_release.sh [build-windows]   (tools/windows/build.sh release builds first)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(cd "${1:-$root/build-windows}" && pwd)
exe="$out/shelvix/cli/shelvix.exe"
gui="$out/shelvix/gui/shelvix_gui.exe"
test -f "$exe"
. "$root/tools/project_version.sh"
version=$(project_version "$root")
name="shelvix-$version-windows-x86_64"
stage="$out/release/$name"
rm -rf "$out/release"
mkdir -p "$stage/licences"
cp "$exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/shelvix.exe"
if [ "${SHELVIX_WINDOWS_GUI:-ON}" != OFF ]; then
  cp "$gui" "$stage/"
  x86_64-w64-mingw32-strip "$stage/shelvix_gui.exe"
fi
cp "$root/README.md" "$stage/README.md"
cp "$root/docs/catalogue.md" "$stage/licences/catalogue.md"
cp "$here/licences/"* "$stage/licences/"
rm -f "$out/$name.zip"
# -X: no Unix owners or times of access in the archive.
(cd "$out/release" && zip -q -r -X "$out/$name.zip" "$name")
echo "$out/$name.zip"
