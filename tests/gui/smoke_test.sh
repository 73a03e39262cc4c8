#!/bin/bash
# Starts the real shelvix_gui on an X display (run it under xvfb-run), fills
# in a user catalogue and a source directory from the keyboard, presses
# Rename, dismisses the "Done" box and closes the window like a window
# manager would. Checks the log lines on standard output, the renamed files
# and exit status 0. With SHELVIX_SCREENSHOT set, saves the finished window
# there as a picture.
# Usage: smoke_test.sh SHELVIX_GUI SEND_CLOSE WORK_DIR
set -u
gui=$1
send_close=$2
work=$3

fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

rm -rf "$work"
mkdir -p "$work/roms/sub" || fail "can't make $work"
printf 'smoke alpha' > "$work/roms/sub/alpha.bin"
printf 'smoke beta' > "$work/roms/beta.bin"
for n in 1 2 3 4 5 6; do printf 'unknown %s' "$n" > "$work/roms/dump$n.rom"; done
sha() { printf '%s' "$1" | sha1sum | cut -d' ' -f1; }
cat > "$work/roms.yaml" <<YAML
- comment: catalogue of the smoke test
- Folder longname: ~/Smoke
  Folder name: ~/Smoke
  Files:
  - Name: ALPHA.ROM
    Longname: Alpha (Smoke).rom
    sha1: $(sha 'smoke alpha')
  - Name: BETA.ROM
    Longname: Beta (Smoke).rom
    sha1: $(sha 'smoke beta')
YAML

"$gui" > "$work/stdout.txt" 2> "$work/stderr.txt" &
pid=$!

wid=$(timeout 20 xdotool search --sync --name '^Shelvix for MSX$' | head -n 1)
[ -n "$wid" ] || fail "no window titled 'Shelvix for MSX'"
xdotool windowfocus --sync "$wid" || fail "can't focus the window"
sleep 0.5

# Focus starts on the test-run box; Tab walks the left column, then the
# right one, then the source directory field and the Rename button.
tabs() { xdotool key --delay 50 --repeat "$1" Tab; }
tabs 6                                   # the own-catalogue box
xdotool key space
tabs 1                                   # the catalogue file's text field
xdotool type --delay 10 "$work/roms.yaml"
tabs 2                                   # the source directory's text field
xdotool type --delay 10 "$work/roms/"
tabs 2                                   # Rename
xdotool key space

done_box=$(timeout 20 xdotool search --sync --name '^Done$' | head -n 1)
[ -n "$done_box" ] || fail "no 'Done' box"
xdotool windowfocus --sync "$done_box" && xdotool key Return
for _ in $(seq 50); do
  xdotool search --name '^Done$' > /dev/null || break
  sleep 0.1
done
xdotool search --name '^Done$' > /dev/null && fail "the 'Done' box stayed open"
if [ -n "${SHELVIX_SCREENSHOT:-}" ]; then
  sleep 0.5
  import -window "$wid" "$SHELVIX_SCREENSHOT" || fail "can't take the screenshot"
fi

"$send_close" "$wid" || fail "can't ask the window to close"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running after the window was closed"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status"

sort "$work/stdout.txt" > "$work/got.txt"
printf '%s\n' 'beta.bin => BETA.ROM' 'not in database: dump1.rom' 'not in database: dump2.rom' \
  'not in database: dump3.rom' 'not in database: dump4.rom' 'not in database: dump5.rom' \
  'not in database: dump6.rom' 'sub/alpha.bin => sub/ALPHA.ROM' | sort > "$work/want.txt"
diff -u "$work/want.txt" "$work/got.txt" || fail "unexpected standard output"
[ "$(head -n 1 "$work/stdout.txt")" = 'sub/alpha.bin => sub/ALPHA.ROM' ] || fail "subdirectory not handled first"
[ -f "$work/roms/sub/ALPHA.ROM" ] && [ -f "$work/roms/BETA.ROM" ] || fail "files not renamed"
echo "smoke test passed"
