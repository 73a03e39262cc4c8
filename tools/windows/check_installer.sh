#!/bin/sh
# Runs the Windows installer under Wine, silently (/S), as a user's
# unattended install would: checks that every file of the release is
# installed under Program Files, that the installed shelvix.exe runs and
# gives the version, the PATH entry, the Start-menu entry (when the window
# is in the release) and the uninstall entry; then runs the uninstaller
# silently and checks that the files, the entries and the PATH are as they
# were before, to the byte.
#
#   tools/windows/check_installer.sh [build-windows]   (after make_installer.sh)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(cd "${1:-$root/build-windows}" && pwd)
. "$root/tools/project_version.sh"
version=$(project_version "$root")
name="shelvix-$version-windows-x86_64"
stage="$out/release/$name"
setup="$out/$name-setup.exe"
test -f "$setup"

export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
mkdir -p "$WINEPREFIX"
# No persistent server: after each program the check waits until Wine has
# nothing left running (`wineserver -w`), the uninstaller's copy of itself
# included.
"$wineserver" -k >/dev/null 2>&1 || true
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
wine() { "$here/wine.sh" "$@" </dev/null; }
settle() { "$wineserver" -w; }
wine cmd /c ver >/dev/null 2>&1 || true

drive_c="$WINEPREFIX/drive_c"
program_dir="$drive_c/Program Files/Shelvix"
menu_entry="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Shelvix for MSX.lnk"
uninst_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Shelvix'
failed=0
fail() {
  echo "check_installer: $*" >&2
  failed=1
}

# A registry value as text, or nothing when it is not there.
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# The files and folders of drive C: that an install may touch (not Wine's
# own, not the temporary ones).
snapshot() {
  (cd "$drive_c" && find . \( -path ./windows -o -path './users/*/Temp' -o -path './users/*/AppData/Local/Temp' \) -prune \
    -o -print | sort)
}

# The user's PATH holds other folders already: they must stay as they are.
user_path='C:\Tools;C:\Other Tools'
old_path=$(reg_value 'HKCU\Environment' Path)
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$user_path" /f >/dev/null
# What an earlier check left, if it was stopped half way, goes first.
wine reg delete "$uninst_key" /f >/dev/null 2>&1 || true
rm -rf "$program_dir" "$menu_entry"
settle
snapshot >"$out/installer/before.txt"

echo "check_installer: $name-setup.exe /S"
wine "$setup" /S || fail "the installer ended with status $?"
settle
differ=$( (cd "$stage" && find . -type f | sed 's|^\./||' | sort) | while IFS= read -r f; do
  cmp -s "$stage/$f" "$program_dir/$f" || echo "$f"
done)
[ -z "$differ" ] || fail "not installed as released: $differ"
[ -f "$program_dir/uninstall.exe" ] || fail "no uninstaller"
shown=$(wine 'C:\Program Files\Shelvix\shelvix.exe' --version | tr -d '\r' | head -n 1) ||
  fail "the installed shelvix.exe failed"
[ "$shown" = "shelvix $version" ] || fail "the installed shelvix.exe --version begins \"$shown\""
path=$(reg_value 'HKCU\Environment' Path)
[ "$path" = "$user_path;C:\\Program Files\\Shelvix" ] || fail "the user's PATH after the install: \"$path\""
[ "$(reg_value "$uninst_key" DisplayVersion)" = "$version" ] || fail "no uninstall entry with the version"
if [ -f "$stage/shelvix_gui.exe" ]; then
  [ -f "$menu_entry" ] || fail "no Start-menu entry for the window"
else
  [ ! -e "$menu_entry" ] || fail "a Start-menu entry without the window"
fi

echo "check_installer: uninstall.exe /S"
wine 'C:\Program Files\Shelvix\uninstall.exe' /S || fail "the uninstaller ended with status $?"
# It runs on from a copy of itself in the temporary folder.
settle
snapshot >"$out/installer/after.txt"
left=$(diff "$out/installer/before.txt" "$out/installer/after.txt" || true)
[ -z "$left" ] || fail "drive C: after the uninstall differs from before the install:
$left"
path=$(reg_value 'HKCU\Environment' Path)
[ "$path" = "$user_path" ] || fail "the user's PATH after the uninstall: \"$path\""
[ -z "$(reg_value "$uninst_key" DisplayVersion)" ] || fail "the uninstall entry is still there"

# The user's PATH as it was before this check.
if [ -n "$old_path" ]; then
  wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$old_path" /f >/dev/null
else
  wine reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1 || true
fi
[ "$failed" = 0 ] && echo "check_installer: installed, run and uninstalled without a trace"
exit "$failed"
