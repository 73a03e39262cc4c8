#!/bin/bash
# Starts the real shelvix_gui on an X display (run it under xvfb-run) with
# its standard output piped into a reader that takes one line and goes
# away, as `shelvix_gui | head -1` does, then runs a whole tree from the
# keyboard. The window must finish the run, show its "Done" box and end
# with status 0 when closed, every known file renamed.
# Usage: pipe_test.sh SHELVIX_GUI SEND_CLOSE WORK_DIR
set -u
. "$(dirname "$0")/window_steps.sh"

rm -rf "$work"
mkdir -p "$work/roms" || fail "can't make $work"
{
  echo "- Folder longname: ~/Pipe"
  echo "  Folder name: ~/Pipe"
  echo "  Files:"
  for n in 1 2 3; do
    printf 'known %s' "$n" > "$work/roms/k$n.bin"
    echo "  - Name: KNOWN$n.ROM"
    echo "    sha1: $(sha "known $n")"
  done
} > "$work/roms.yaml"
# Many lines after the reader has gone.
for n in $(seq 1 2000); do printf 'unknown %s' "$n" > "$work/roms/u$n.bin"; done

mkfifo "$work/out" || fail "can't make a pipe"
head -n 1 < "$work/out" > "$work/head.txt" &
"$gui" > "$work/out" 2> "$work/stderr.txt" &
pid=$!

focus_window
tabs 6                                   # the own-catalogue box
xdotool key space
tabs 1                                   # the catalogue file's text field
xdotool type --delay 10 "$work/roms.yaml"
tabs 2                                   # the source directory's text field
xdotool type --delay 10 "$work/roms"
xdotool key Return

box=$(timeout 60 xdotool search --sync --name '^Done$' | head -n 1)
[ -n "$box" ] || fail "no 'Done' box (the window ended: $(kill -0 "$pid" 2>/dev/null && echo no || echo yes))"
xdotool windowfocus --sync "$box" && xdotool key Return
sleep 0.5
close_window
[ "$(wc -l < "$work/head.txt")" -eq 1 ] || fail "the reader did not get its line"
for n in 1 2 3; do
  [ -f "$work/roms/KNOWN$n.ROM" ] && [ ! -e "$work/roms/k$n.bin" ] || fail "k$n.bin not renamed"
done
echo "pipe test passed"
