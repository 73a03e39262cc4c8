#!/usr/bin/env bash
# The start of a run that has nothing to do: `shelvix -t EMPTY-DIRECTORY`
# with the built-in catalogue, against the same with a catalogue of no
# entries, for one or more builds of shelvix (say, one from before a change
# and one from after it). The commands run interleaved, every command once
# a round after a warm-up round; the best and the median wall time of each
# are printed as a Markdown table.
#
#   bench/startup.sh [-n ROUNDS] SHELVIX...
set -euo pipefail

rounds=40
if [ "${1:-}" = -n ]; then
  rounds=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: bench/startup.sh [-n ROUNDS] SHELVIX..." >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty"
echo '[]' >"$work/no-entries.yaml"

# Command i is build i / 2, with the built-in catalogue when i is even.
builds=("$@")
labels=()
for shelvix in "${builds[@]}"; do
  labels+=("\`$shelvix\`, built-in catalogue" "\`$shelvix\`, catalogue of no entries")
done
run() {
  local shelvix=${builds[$1 / 2]}
  if (($1 % 2 == 0)); then
    "$shelvix" -t "$work/empty"
  else
    "$shelvix" -t -d "$work/no-entries.yaml" "$work/empty"
  fi
}

n=${#labels[@]}
for ((round = 0; round <= rounds; round++)); do
  for ((i = 0; i < n; i++)); do
    start=$EPOCHREALTIME
    run "$i" >/dev/null 2>&1
    end=$EPOCHREALTIME
    if [ $round -gt 0 ]; then echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }' >>"$work/$i.time"; fi
  done
done

echo "| Run | Best | Median |"
echo "|---|---|---|"
for ((i = 0; i < n; i++)); do
  sort -g "$work/$i.time" | awk -v label="${labels[i]}" '{ v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "| %s | %.1f ms | %.1f ms |\n", label, 1000 * v[1], 1000 * m }'
done
echo
echo "$rounds rounds after a warm-up, interleaved; load average $(cut -d' ' -f1-3 /proc/loadavg)."
