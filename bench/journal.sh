#!/usr/bin/env bash
# What a journal costs: a rename run of 10,000 small files with and without
# --journal, in interleaved rounds, each on a fresh copy of the same tree;
# prints the median and the best wall time and the median CPU time (user
# and system) of each, and their ratios. On a machine shared with other
# work the wall times of one command fall in clusters far apart; the best
# of many rounds and the CPU time are then the steadier figures.
#
#   bench/journal.sh SHELVIX [ROUNDS]
#
# SHELVIX is a built shelvix (a Release build: build/cli/shelvix). The tree
# and the journals go to $SHELVIX_BENCH_DIR (default
# ${TMPDIR:-/tmp}/shelvix-bench)/journal, on the file system the journal
# would be written to in use: the journal's syncs are part of the cost.
set -euo pipefail

shelvix=$(realpath "$1")
rounds=${2:-15}
files=10000
work=${SHELVIX_BENCH_DIR:-${TMPDIR:-/tmp}/shelvix-bench}/journal
rm -rf "$work"
mkdir -p "$work/template"
cd "$work"

# 10,000 files of 1 to 4 KiB in 100 folders, and a catalogue that names
# every one of them by SHA-1.
for d in $(seq -w 0 99); do mkdir -p "template/d$d"; done
# One process writes them all: a file's content is one letter repeated to
# its size, and its folder and number, so every file differs.
awk 'BEGIN {
  for (d = 0; d < 100; d++) for (f = 0; f < 100; f++) {
    name = sprintf("template/d%02d/f%02d.bin", d, f)
    size = 1024 + d * 30 + f
    body = sprintf("%*s", size, "")
    gsub(/ /, sprintf("%c", 65 + f % 26), body)
    printf "%s%02d%02d", body, d, f > name
    close(name)
  }
}'
{
  echo "- Folder name: bench"
  echo "  Files:"
  find template -type f -print0 | xargs -0 sha1sum |
    awk '{ n = $2; gsub(/.*\//, "", n); sub(/\.bin$/, "", n); d = $2; sub(/^template\//, "", d); sub(/\/.*/, "", d);
           printf "  - Name: %s%s.ROM\n    sha1: %s\n", d, n, $1 }'
} > cat.yaml

run() {  # run MODE: one timed rename run on a fresh copy; prints "wall cpu" in seconds
  rm -rf tree journal.txt
  cp -a template tree
  sync
  local TIMEFORMAT='%R %U %S' times
  if [ "$1" = journal ]; then
    times=$({ time "$shelvix" -d cat.yaml --journal journal.txt tree > /dev/null; } 2>&1)
  else
    times=$({ time "$shelvix" -d cat.yaml tree > /dev/null; } 2>&1)
  fi
  echo "$times" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
best() { sort -n | head -1; }

run plain > /dev/null  # warm-up: the catalogue and the files in the cache
plain=() journal=()
for r in $(seq 1 "$rounds"); do
  if [ $((r % 2)) = 1 ]; then
    plain+=("$(run plain)"); journal+=("$(run journal)")
  else
    journal+=("$(run journal)"); plain+=("$(run plain)")
  fi
done
column() { printf '%s\n' "${@:2}" | cut -d' ' -f"$1"; }
pm=$(column 1 "${plain[@]}" | median) jm=$(column 1 "${journal[@]}" | median)
pb=$(column 1 "${plain[@]}" | best) jb=$(column 1 "${journal[@]}" | best)
pc=$(column 2 "${plain[@]}" | median) jc=$(column 2 "${journal[@]}" | median)
renamed=$(grep -c '^after.*	done	' journal.txt || true)
echo "Rename run of $files files ($renamed journalled as renamed), $rounds rounds:"
echo "| | without journal | with --journal | ratio |"
echo "|---|---|---|---|"
row() { printf '| %s | %.3f s | %.3f s | %.3f |\n' "$1" "$2" "$3" "$(echo "$3 / $2" | bc -l)"; }
row "wall, median" "$pm" "$jm"
row "wall, best" "$pb" "$jb"
row "CPU, median" "$pc" "$jc"
