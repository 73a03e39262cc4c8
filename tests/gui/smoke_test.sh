#!/bin/bash
# Starts the real shelvix_gui on an X display (run it under xvfb-run), fills
# in a user catalogue and a source directory from the keyboard, starts a
# test run with Rename and stops it at once with Stop, then starts the real
# run with Enter in the source field, dismisses each "Done" box and closes
# the window like a window manager would. Checks the log lines on standard
# output, the renamed files and exit status 0. With SHELVIX_SCREENSHOT set,
# saves the finished window there as a picture.
# Usage: smoke_test.sh SHELVIX_GUI SEND_CLOSE WORK_DIR
set -u
. "$(dirname "$0")/window_steps.sh"

rm -rf "$work"
mkdir -p "$work/roms/Konami/disk" "$work/roms/Ascii" || fail "can't make $work"
# Four known cartridges and, beside them, dumps that no catalogue knows.
known=(
  "Konami/disk/nemesis.bin|NEMESIS.ROM"
  "Konami/kv2.rom|KVALLEY2.ROM"
  "Ascii/penguin.rom|PENGUIN.ROM"
  "zanac.bin|ZANAC.ROM"
)
{
  echo "- comment: catalogue of the smoke test"
  echo "- Folder longname: ~/Smoke"
  echo "  Folder name: ~/Smoke"
  echo "  Files:"
  for entry in "${known[@]}"; do
    file=${entry%%|*} name=${entry##*|}
    printf 'content of %s' "$name" > "$work/roms/$file"
    echo "  - Name: $name"
    echo "    Longname: $name (Smoke)"
    echo "    sha1: $(sha "content of $name")"
  done
} > "$work/roms.yaml"
expected=()
for entry in "${known[@]}"; do
  file=${entry%%|*} name=${entry##*|}
  dir=$(dirname "$file")
  if [ "$dir" = . ]; then expected+=("$file => $name"); else expected+=("$file => $dir/$name"); fi
done
for dir in . Konami Ascii; do
  for n in $(seq 1 8); do
    printf 'unknown %s %s' "$dir" "$n" > "$work/roms/$dir/dump$n.rom"
    if [ "$dir" = . ]; then expected+=("not in database: dump$n.rom"); else expected+=("not in database: $dir/dump$n.rom"); fi
  done
done
# Enough unknown files that a run lasts while Stop is pressed.
mkdir -p "$work/roms/unsorted" || fail "can't make $work/roms/unsorted"
for n in $(seq 1 20000); do
  printf 'unsorted %s' "$n" > "$work/roms/unsorted/u$n.bin"
  expected+=("not in database: unsorted/u$n.bin")
done

"$gui" > "$work/stdout.txt" 2> "$work/stderr.txt" &
pid=$!

focus_window

# Focus starts on the test-run box; Tab walks the left column, then the
# right one, then the source directory field, Rename, Stop and Save.
xdotool key space                        # a test run first
tabs 6                                   # the own-catalogue box
xdotool key space
tabs 1                                   # the catalogue file's text field
xdotool type --delay 10 "$work/roms.yaml"
tabs 2                                   # the source directory's text field
xdotool type --delay 10 "$work/roms/"
tabs 2                                   # Rename
# Rename, then at once Stop, which the press has just enabled.
xdotool key space Tab space

dismiss_done

# Untick the test run with a click on its box, then Enter in the source
# field starts the real run.
xdotool windowfocus --sync "$wid"
xdotool mousemove --window "$wid" 20 20 click 1
tabs 9
xdotool key Return
dismiss_done
if [ -n "${SHELVIX_SCREENSHOT:-}" ]; then
  sleep 0.5
  import -window "$wid" "$SHELVIX_SCREENSHOT" || fail "can't take the screenshot"
fi

close_window

# The stopped test run: found or unknown files only, fewer than the tree
# holds, then the line on the stop.
stopped="Stopped: the files not yet handled are left as they are."
stop_at=$(grep -n -F -x "$stopped" "$work/stdout.txt" | cut -d: -f1)
[ -n "$stop_at" ] || fail "no line on the stop"
[ "$stop_at" -le "${#expected[@]}" ] || fail "the stopped run handled the whole tree"
head -n "$((stop_at - 1))" "$work/stdout.txt" | grep -v -e '^found: ' -e '^not in database: ' &&
  fail "the stopped run was not a test run"
tail -n "+$((stop_at + 1))" "$work/stdout.txt" > "$work/run.txt"

sort "$work/run.txt" > "$work/got.txt"
printf '%s\n' "${expected[@]}" | sort > "$work/want.txt"
diff -u "$work/want.txt" "$work/got.txt" > "$work/diff.txt" || { head -n 40 "$work/diff.txt"; fail "unexpected standard output"; }
# Bottom-up: a directory's subdirectories before its own files.
line_of() { grep -n -F -x "$1" "$work/run.txt" | cut -d: -f1; }
[ "$(line_of 'Konami/disk/nemesis.bin => Konami/disk/NEMESIS.ROM')" -lt "$(line_of 'Konami/kv2.rom => Konami/KVALLEY2.ROM')" ] ||
  fail "Konami/disk was not handled before Konami"
tail -n 9 "$work/run.txt" | grep -q / && fail "the top directory's own files were not handled last"
for entry in "${known[@]}"; do
  file=${entry%%|*} name=${entry##*|}
  [ -f "$work/roms/$(dirname "$file")/$name" ] && [ ! -e "$work/roms/$file" ] || fail "$file not renamed to $name"
done
echo "smoke test passed"
