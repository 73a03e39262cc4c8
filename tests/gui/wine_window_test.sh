#!/bin/bash
# The Windows window as a Windows user meets it, under Wine on an X display
# (run it under xvfb-run) with a window manager (openbox): starts the real
# shelvix_gui.exe, finds its window by its title, fills in a catalogue and
# a source directory from the keyboard, starts a test run and stops it at
# once with Stop, runs the test run again to its end, and closes the window
# with Alt+F4. The lines of the full run on standard output are those of
# shelvix.exe for the same tree, and the exit status is 0. With
# SHELVIX_SCREENSHOT set, saves the finished window there as a picture.
# Usage: wine_window_test.sh WINE SHELVIX_EXE SHELVIX_GUI_EXE WORK_DIR
set -u
wine=$1
cli=$2
gui=$3
work=$4

fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }
sha() { printf '%s' "$1" | sha1sum | cut -d' ' -f1; }
tabs() { xdotool key --delay 80 --repeat "$1" Tab; }
# A path of this machine as Wine's programs see it, on drive Z:.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

rm -rf "$work"
mkdir -p "$work/roms/Konami/disk" "$work/roms/unsorted" || fail "can't make $work"
# A Wine prefix, and so a wineserver and a desktop, of this test's own: the
# shared prefix's server may have started its desktop without a display
# (the other suites run without one), and a window opened there never
# shows on this display.
export WINEPREFIX="$work/wine"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
known=(
  "Konami/disk/nemesis.bin|NEMESIS.ROM"
  "Konami/kv2.rom|KVALLEY2.ROM"
  "zanac.bin|ZANAC.ROM"
)
{
  echo "- Folder name: Wine"
  echo "  Folder longname: Wine"
  echo "  Files:"
  for entry in "${known[@]}"; do
    file=${entry%%|*} name=${entry##*|}
    printf 'content of %s' "$name" > "$work/roms/$file"
    echo "  - Name: $name"
    echo "    sha1: $(sha "content of $name")"
  done
} > "$work/roms.yaml"
# Enough unknown files that a run lasts while Stop is pressed.
for n in $(seq 1 2000); do
  printf 'unsorted %s' "$n" > "$work/roms/unsorted/u$n.bin"
done
catalogue=$(windows_path "$work/roms.yaml")
source=$(windows_path "$work/roms")

# What shelvix.exe logs for the same test run.
"$wine" "$cli" -t -d "$catalogue" "$source" > "$work/cli.txt" 2> "$work/cli-stderr.txt" ||
  fail "shelvix.exe failed: $(cat "$work/cli-stderr.txt")"
tr -d '\r' < "$work/cli.txt" | sort > "$work/want.txt"
[ "$(wc -l < "$work/want.txt")" -eq 2003 ] || fail "shelvix.exe logged $(wc -l < "$work/want.txt") lines, not 2003"

openbox > "$work/openbox.txt" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null; "$wineserver" -k 2>/dev/null' EXIT
# The window manager owns the display once it has set its check window.
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

"$wine" "$gui" > "$work/stdout.txt" 2> "$work/stderr.txt" &
pid=$!
# Wine takes seconds to start a program.
wid=$(timeout 120 xdotool search --sync --name '^Shelvix for MSX$' | head -n 1)
[ -n "$wid" ] || fail "no window titled 'Shelvix for MSX'"
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" || fail "can't focus the window"
sleep 1

dismiss_done() {
  local box
  box=$(timeout 120 xdotool search --sync --name '^Done$' | head -n 1)
  [ -n "$box" ] || fail "no 'Done' box"
  xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
  sleep 0.3
  xdotool key Return
  for _ in $(seq 100); do
    xdotool search --name '^Done$' > /dev/null || return 0
    sleep 0.1
  done
  fail "the 'Done' box stayed open"
}

# Focus starts on the test-run box; Tab walks the left column, then the
# right one, then the source directory field, Rename and Stop.
xdotool key space                        # a test run
tabs 6                                   # the own-catalogue box
xdotool key space
tabs 1                                   # the catalogue file's text field
xdotool type --delay 40 "$catalogue"
tabs 2                                   # the source directory's text field
xdotool type --delay 40 "$source"
tabs 2                                   # Rename
# Rename, then at once Stop, which the press has just enabled.
xdotool key space Tab space
dismiss_done

# The same test run to its end: Alt+S goes to the source field, where
# Enter starts a run.
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.5
xdotool key alt+s
sleep 0.3
xdotool key Return
dismiss_done
if [ -n "${SHELVIX_SCREENSHOT:-}" ]; then
  sleep 0.5
  import -window "$wid" "$SHELVIX_SCREENSHOT" || fail "can't take the screenshot"
fi

# Closed as a Windows user closes it; the program ends with status 0.
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.3
xdotool key alt+F4
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 30 seconds after Alt+F4"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status"

# The stopped run: found or unknown files only, fewer than the tree holds,
# then the line on the stop; after it, the full run's lines.
tr -d '\r' < "$work/stdout.txt" > "$work/log.txt"
stopped="Stopped: the files not yet handled are left as they are."
stop_at=$(grep -n -F -x "$stopped" "$work/log.txt" | head -n 1 | cut -d: -f1)
[ -n "$stop_at" ] || fail "no line on the stop"
[ "$stop_at" -le 2003 ] || fail "the stopped run handled the whole tree"
head -n "$((stop_at - 1))" "$work/log.txt" | grep -v -e '^found: ' -e '^not in database: ' &&
  fail "the stopped run was not a test run"
tail -n "+$((stop_at + 1))" "$work/log.txt" | sort > "$work/got.txt"
diff -u "$work/want.txt" "$work/got.txt" > "$work/diff.txt" ||
  { head -n 40 "$work/diff.txt"; fail "the window's lines differ from shelvix.exe's"; }
echo "Wine window test passed"
