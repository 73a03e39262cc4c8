# The steps that the tests of the real window share, sourced by them with
# their arguments (SHELVIX_GUI SEND_CLOSE WORK_DIR); they start the window
# as `pid`.
gui=$1
send_close=$2
work=$3

fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }
sha() { printf '%s' "$1" | sha1sum | cut -d' ' -f1; }
tabs() { xdotool key --delay 50 --repeat "$1" Tab; }

# Waits for the window of `pid` and gives it the focus; sets `wid`.
focus_window() {
  wid=$(timeout 20 xdotool search --sync --name '^Shelvix for MSX$' | head -n 1)
  [ -n "$wid" ] || fail "no window titled 'Shelvix for MSX'"
  xdotool windowfocus --sync "$wid" || fail "can't focus the window"
  sleep 0.5
}

# Waits for the "Done" box that ends a run and dismisses it with Enter.
dismiss_done() {
  local box
  box=$(timeout 60 xdotool search --sync --name '^Done$' | head -n 1)
  [ -n "$box" ] || fail "no 'Done' box"
  xdotool windowfocus --sync "$box" && xdotool key Return
  for _ in $(seq 50); do
    xdotool search --name '^Done$' > /dev/null || return 0
    sleep 0.1
  done
  fail "the 'Done' box stayed open"
}

# Starts a window manager (openbox) and waits until it owns the display;
# it is stopped when the script exits.
start_window_manager() {
  openbox > "$work/openbox.txt" 2>&1 &
  wm=$!
  trap 'kill "$wm" 2>/dev/null' EXIT
  # The window manager owns the display once it has set its check window.
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
}

# Closes the window as a window manager would and checks that the program
# ends, with status 0, within ten seconds.
close_window() {
  "$send_close" "$wid" || fail "can't ask the window to close"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running after the window was closed"
  wait "$pid"
  local status=$?
  pid=
  [ "$status" -eq 0 ] || fail "exit status $status"
}
