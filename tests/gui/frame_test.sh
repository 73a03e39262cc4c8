#!/bin/bash
# Starts the real shelvix_gui under a window manager (openbox) on an X
# display of 1366 x 768 (run it under xvfb-run with that screen) and checks
# that the framed window, title bar included, lies inside the screen, so
# that its status line at the bottom can be seen; then closes it.
# Usage: frame_test.sh SHELVIX_GUI SEND_CLOSE WORK_DIR
set -u
. "$(dirname "$0")/window_steps.sh"

rm -rf "$work"
mkdir -p "$work" || fail "can't make $work"
start_window_manager

"$gui" > "$work/stdout.txt" 2> "$work/stderr.txt" &
pid=$!
focus_window
screen=$(xwininfo -root | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}')
read -r screen_w screen_h <<< "$screen"
# The frame is known once the window manager has set its extents.
extents=
for _ in $(seq 50); do
  extents=$(xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ,)
  [ -n "$extents" ] && break
  sleep 0.1
done
[ -n "$extents" ] || fail "the window manager set no frame"
read -r left right top bottom <<< "$extents"
[ "$top" -gt 0 ] || fail "no title bar in the frame ($extents)"
sleep 1  # the window fits itself to the frame once it knows it
geometry=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print x, y, w, h}')
read -r x y w h <<< "$geometry"
echo "screen ${screen_w}x$screen_h, window ${w}x$h at $x,$y, frame $extents"
[ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] || fail "the frame starts off the screen"
[ $((x + w + right)) -le "$screen_w" ] || fail "the window reaches past the right edge"
[ $((y + h + bottom)) -le "$screen_h" ] || fail "the window's bottom, with its status line, is off the screen"

close_window
echo "PASS"
