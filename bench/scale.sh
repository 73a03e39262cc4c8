#!/usr/bin/env bash
# How a run scales with the number of files: a test run and a rename run
# over trees of small files (10,000, 100,000 and 1,000,000 by default), each
# timed in several rounds with its peak resident memory; prints a Markdown
# table with the time and CPU time per file and what memory grows by per
# file from one size to the next.
#
#   bench/scale.sh SHELVIX [-r ROUNDS] [SIZE...]
#
# SHELVIX is a built shelvix (a Release build: build/cli/shelvix). The trees
# are made once and kept in $SHELVIX_BENCH_DIR (default
# ${TMPDIR:-/tmp}/shelvix-bench)/scale: a tree of a million files takes
# about 4 GB of disk (one block a file) and a minute or two to write.
#
# Each tree holds its files 1,000 to a directory (a collection's folders),
# each file 40 bytes of its own; the catalogue names one file in a hundred,
# so a rename run renames 1 % of the files and identifies all of them. The
# renames are taken back after each round, untimed. A third row times find
# and cat over the same tree: the file system's own cost per file.
set -euo pipefail
. "$(dirname "$0")/common.sh"

usage() { echo "usage: bench/scale.sh SHELVIX [-r ROUNDS] [SIZE...]" >&2; exit 2; }
[ $# -ge 1 ] || usage
shelvix=$(realpath "$1")
shift
rounds=3
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    -r) rounds="$2"; shift 2 ;;
    [0-9]*) sizes+=("$1"); shift ;;
    *) usage ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)

work=${SHELVIX_BENCH_DIR:-${TMPDIR:-/tmp}/shelvix-bench}/scale
mkdir -p "$work"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# The tree of N files and its catalogue, written once.
make_tree() { write_small_tree "$work/tree-$1" "$1" scale "$work/tree-$1.yaml"; }

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# One timed run: appends "wall cpu peak_kib" to the file $1.
timed() {
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.tmp" "$@" >/dev/null
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.tmp" >>"$out"
}

echo "| files | run | wall (s) | CPU (s) | µs per file | peak memory (MiB) | bytes per file more than the size before |"
echo "|---:|---|---:|---:|---:|---:|---:|"
declare -A last_peak last_files
for n in "${sizes[@]}"; do
  make_tree "$n"
  tree=$work/tree-$n
  cat=$tree.yaml
  # The page cache warm, as for every other benchmark.
  "$shelvix" -t -d "$cat" "$tree" >/dev/null
  for run in test rename find+cat; do
    : >"$work/$run.times"
    for _ in $(seq "$rounds"); do
      if [ $run = test ]; then
        timed "$work/$run.times" "$shelvix" -t -d "$cat" "$tree"
      elif [ $run = find+cat ]; then
        # The yardstick: the same walk, open and read of every file, by
        # find and cat, so that what the file system's own time per file
        # does as the tree grows shows beside shelvix's.
        timed "$work/$run.times" sh -c 'find "$1" -type f -print0 | xargs -0 cat' sh "$tree"
      else
        timed "$work/$run.times" "$shelvix" -d "$cat" "$tree"
        # Back to the names the tree was written with.
        find "$tree" -name 'S*.ROM' |
          perl -ne 'chomp; my ($d, $n) = m{(.*)/S(\d+)\.ROM$}; rename($_, "$d/f$n.bin") or die "$_: $!\n"' 
      fi
    done
    wall=$(cut -d' ' -f1 "$work/$run.times" | median)
    cpu=$(cut -d' ' -f2 "$work/$run.times" | median)
    peak=$(cut -d' ' -f3 "$work/$run.times" | median)
    more="-"
    if [ -n "${last_peak[$run]:-}" ]; then
      more=$(awk -v a="${last_peak[$run]}" -v b="$peak" -v m="${last_files[$run]}" -v n="$n" \
        'BEGIN { printf "%.1f", (b - a) * 1024 / (n - m) }')
    fi
    last_peak[$run]=$peak
    last_files[$run]=$n
    awk -v n="$n" -v run="$run" -v w="$wall" -v c="$cpu" -v p="$peak" -v more="$more" \
      'BEGIN { printf "| %d | %s | %.2f | %.2f | %.1f | %.1f | %s |\n", n, run, w, c, w * 1e6 / n, p / 1024, more }'
  done
done
rm -f "$work/time.tmp" "$work"/*.times
echo
echo "$rounds rounds a case (medians), page cache warm; load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)."
