#!/usr/bin/env bash
# The window against the command line over one large tree: a test run of
# `shelvix -t` beside the same test run in shelvix_gui's window, on a
# virtual display with a window manager, in interleaved rounds; prints the
# medians as a Markdown table.
#
#   bench/window.sh BUILD [BUILD...] [-r ROUNDS] [-n FILES]
#
# Each BUILD is a build tree holding cli/shelvix and gui/shelvix_gui (a
# Release build); the command line of the first one is the yardstick, and
# each build's window is timed against it, so that a build of an earlier
# commit shows beside the new one. The tree (200,000 files by default, 1,000
# to a directory, 40 bytes each, and a catalogue naming one file in a
# hundred, as bench/scale.sh writes them) is made once and kept in
# $SHELVIX_BENCH_DIR (default ${TMPDIR:-/tmp}/shelvix-bench)/window.
#
# The window is started with the catalogue as its argument (which ticks
# "Use your own database"), the test-run box is ticked and the tree's path
# typed into the source field from the keyboard; then bench/window_probe
# presses Enter there, which starts the run, and times it until the "Done"
# box shows, the end of the run as the user sees it (the status line says
# "Finished" right before). Meanwhile the probe sends the window a
# _NET_WM_PING every 20 ms, as a window manager asks whether a window
# hangs, and times each answer: the longest is the longest the GUI thread
# was busy. After each run the log is copied out of the window (Ctrl+A,
# Ctrl+C in the log, read back with xclip) and compared with the command
# line's standard output, as is the window's own standard output.
#
# Everything runs on the cores the script is given (taskset -c A,B
# bench/window.sh ...), the X server and window manager included, as on a
# user's machine; set SHELVIX_THREADS to the same number of cores.
# Needs Xvfb, openbox, xdotool, xclip, the X11 headers and g++; installs
# the missing ones when run as root.
set -euo pipefail
. "$(dirname "$0")/common.sh"

usage() { echo "usage: bench/window.sh BUILD [BUILD...] [-r ROUNDS] [-n FILES]" >&2; exit 2; }
builds=()
rounds=5
files=200000
while [ $# -gt 0 ]; do
  case "$1" in
    -r) rounds="$2"; shift 2 ;;
    -n) files="$2"; shift 2 ;;
    -*) usage ;;
    *) builds+=("$(realpath "$1")"); shift ;;
  esac
done
[ ${#builds[@]} -gt 0 ] || usage
for b in "${builds[@]}"; do
  [ -x "$b/cli/shelvix" ] && [ -x "$b/gui/shelvix_gui" ] || { echo "bench/window.sh: no shelvix and shelvix_gui in $b" >&2; exit 2; }
done
src=$(cd "$(dirname "$0")/.." && pwd)
work=${SHELVIX_BENCH_DIR:-${TMPDIR:-/tmp}/shelvix-bench}/window
mkdir -p "$work"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

need_packages bench/window.sh xvfb openbox xdotool xclip x11-utils libx11-dev g++
probe=$work/window_probe
if [ ! -x "$probe" ] || [ "$src/bench/window_probe.cpp" -nt "$probe" ]; then
  g++ -std=c++20 -O2 -Wall -Wextra -o "$probe" "$src/bench/window_probe.cpp" -lX11
fi

# --- The tree, written once --------------------------------------------------
tree=$work/tree-$files
cat=$tree.yaml
write_small_tree "$tree" "$files" window "$cat"

# --- The display ---------------------------------------------------------------
# A display of its own: Xvfb picks a free number and writes it once it
# listens.
: >"$work/display.txt"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display.txt" 2>"$work/xvfb.txt" &
xvfb=$!
wm=
gui_pid=
cleanup() {
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$work/display.txt" ] && break
  sleep 0.1
done
[ -s "$work/display.txt" ] || { echo "bench/window.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display.txt")
openbox >"$work/openbox.txt" 2>&1 &
wm=$!
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

fail() { echo "bench/window.sh: $*" >&2; exit 1; }

# The lines as the command line writes them, for the comparisons.
expected=$work/expected.txt
"${builds[0]}/cli/shelvix" -t -d "$cat" "$tree" >"$expected"
[ "$(wc -l <"$expected")" -eq "$files" ] || fail "the command line wrote $(wc -l <"$expected") lines for $files files"

# One test run of the command line: appends "wall cpu" to $1.
run_cli() {
  /usr/bin/time -f '%e %U %S' -o "$work/time.tmp" "${builds[0]}/cli/shelvix" -t -d "$cat" "$tree" >"$work/cli.txt"
  cmp -s "$work/cli.txt" "$expected" || fail "the command line's lines changed between runs"
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time.tmp" >>"$1"
}

# One test run in the window of build $2: appends the probe's figures to $1.
run_window() {
  local out=$1 gui=$2/gui/shelvix_gui wid box
  "$gui" "$cat" >"$work/gui-stdout.txt" 2>"$work/gui-stderr.txt" &
  gui_pid=$!
  wid=$(timeout 20 xdotool search --sync --all --pid "$gui_pid" --name '^Shelvix for MSX$' | head -n 1)
  [ -n "$wid" ] || fail "no window"
  xdotool windowfocus --sync "$wid"
  sleep 0.5
  # Focus starts on the test-run box; nine Tabs on is the source field.
  xdotool key space
  xdotool key --delay 20 --repeat 9 Tab
  xdotool type --delay 5 "$tree"
  sleep 0.3
  "$probe" "$wid" "$gui_pid" xdotool key Return >>"$out" || fail "the probe failed"
  box=$(timeout 20 xdotool search --sync --name '^Done$' | head -n 1)
  xdotool windowfocus --sync "$box" && xdotool key Return
  for _ in $(seq 50); do xdotool search --name '^Done$' >/dev/null || break; sleep 0.1; done
  # The whole log, as the window shows it, through the clipboard.
  xdotool windowfocus --sync "$wid"
  local geometry w h
  geometry=$(xwininfo -id "$wid" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}')
  read -r w h <<<"$geometry"
  # The log fills the middle of the window.
  xdotool mousemove --window "$wid" $((w / 2)) $((h / 2)) click 1
  xdotool key ctrl+a ctrl+c
  # The copy of a large log takes the window a moment.
  local copied=
  for _ in $(seq 60); do
    sleep 0.5
    if timeout 60 xclip -o -selection clipboard -t UTF8_STRING >"$work/gui-log.txt" 2>/dev/null; then
      copied=1
      break
    fi
  done
  [ -n "$copied" ] || fail "the log could not be copied"
  kill "$gui_pid"
  wait "$gui_pid" 2>/dev/null || true
  gui_pid=
  # The log's text ends in a line end of its own, or not, by version.
  diff -q <(sed -e '$a\' "$work/gui-log.txt") "$expected" >/dev/null ||
    fail "the window's log ($(wc -l <"$work/gui-log.txt") lines) differs from the command line's"
  cmp -s "$work/gui-stdout.txt" "$expected" || fail "the window's standard output differs from the command line's"
}

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" "$2"; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
maximum() { sort -n | tail -n 1; }
minimum() { sort -n | head -n 1; }

cases=(cli)
for i in "${!builds[@]}"; do cases+=("window$i"); done
for c in "${cases[@]}"; do : >"$work/$c.times"; done
run_case() {
  if [ "$1" = cli ]; then run_cli "$work/cli.times"; else run_window "$work/$1.times" "${builds[${1#window}]}"; fi
}
# A warm-up round, untimed: the page cache, the X server's fonts.
for c in "${cases[@]}"; do run_case "$c" >/dev/null; done
for c in "${cases[@]}"; do : >"$work/$c.times"; done
for round in $(seq 0 $((rounds - 1))); do
  for k in $(seq 0 $((${#cases[@]} - 1))); do
    run_case "${cases[$(((round + k) % ${#cases[@]}))]}"
  done
done

cli_wall=$(cut -d' ' -f1 "$work/cli.times" | median)
cli_best=$(cut -d' ' -f1 "$work/cli.times" | minimum)
cli_cpu=$(cut -d' ' -f2 "$work/cli.times" | median)
echo "| run | wall (s), median / best | CPU (s) | wall ÷ command line, median / best | CPU ÷ command line | longest ping (ms), median / worst | 99th percentile ping (ms) | peak memory (MiB) |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
echo "| \`shelvix -t\` | $cli_wall / $cli_best | $cli_cpu | 1.00 | 1.00 | - | - | - |"
for i in "${!builds[@]}"; do
  t=$work/window$i.times
  wall=$(field run_s "$t" | median)
  best=$(field run_s "$t" | minimum)
  cpu=$(field cpu_s "$t" | median)
  ping=$(field max_ping_ms "$t" | median)
  worst=$(field max_ping_ms "$t" | maximum)
  p99=$(field p99_ping_ms "$t" | median)
  peak=$(field peak_mib "$t" | median)
  ratios=$(awk -v a="$wall" -v b="$cli_wall" -v c="$best" -v d="$cli_best" -v e="$cpu" -v f="$cli_cpu" \
    'BEGIN { printf "%.2f / %.2f | %.2f", a / b, c / d, e / f }')
  echo "| window of ${builds[$i]} | $wall / $best | $cpu | $ratios | $ping / $worst | $p99 | $peak |"
done
echo
echo "$files files, $rounds rounds (medians; the window's CPU time and memory are its process's, from the press" \
  "to the box); load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)."
