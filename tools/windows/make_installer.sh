#!/bin/sh
# Makes the Windows installer from the release folder that make_release.sh
# packs into the zip, so that both hold the same files:
# build-windows/shelvix-VERSION-windows-x86_64-setup.exe.
#
#   tools/windows/make_installer.sh [build-windows]   (after make_release.sh)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(cd "${1:-$root/build-windows}" && pwd)
. "$root/tools/project_version.sh"
version=$(project_version "$root")
name="shelvix-$version-windows-x86_64"
stage="$out/release/$name"
test -f "$stage/shelvix.exe"
work="$out/installer"
rm -rf "$work"
mkdir -p "$work"

# The release's files, to install, and the same, to remove: files first,
# then their folders, deepest first and only when empty.
(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | sort) >"$work/dirs"
(cd "$stage" && find . -type f | sed 's|^\./||' | sort) >"$work/files"
awk -v stage="$stage" '
  { dir = $0; if (!sub(/\/[^\/]*$/, "", dir)) dir = "" }
  NR == 1 || dir != current {
    current = dir; win = dir; gsub(/\//, "\\", win)
    print "SetOutPath \"$INSTDIR" (dir == "" ? "" : "\\" win) "\"" }
  { print "File \"" stage "/" $0 "\"" }
  END { print "SetOutPath \"$INSTDIR\"" }' "$work/files" >"$work/files.nsh"
{
  sed 's|/|\\|g; s|^\(.*\)$|Delete "$INSTDIR\\\1"|' "$work/files"
  sort -r "$work/dirs" | sed 's|/|\\|g; s|^\(.*\)$|RMDir "$INSTDIR\\\1"|'
} >"$work/unfiles.nsh"

gui=""
[ -f "$stage/shelvix_gui.exe" ] && gui="-DWITH_GUI"
setup="$out/$name-setup.exe"
makensis -V2 -DVERSION="$version" -DOUTFILE="$setup" -DFILES="$work/files.nsh" -DUNFILES="$work/unfiles.nsh" $gui \
  "$here/installer.nsi"
echo "$setup"
