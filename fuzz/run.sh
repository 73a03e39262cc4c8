#!/bin/sh
# Runs each fuzz target of a build for a bounded time, starting from the
# committed seed corpus; inputs the fuzzer finds go to the build directory,
# and any crash, leak or timeout ends the script with an error.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -eu
build="$1"
seconds="${2:-60}"
src="$(cd "$(dirname "$0")" && pwd)"

for target in archive block_yaml catalogue command_line dat_xml dat_clrmamepro dat_packed; do
  work="$build/fuzz-work/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "fuzzing $target for $seconds s"
  # A target may have a dictionary of its format's tokens beside it.
  dict=""
  if [ -f "$src/$target.dict" ]; then dict="-dict=$src/$target.dict"; fi
  # shellcheck disable=SC2086
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 $dict \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      "$work/corpus" "$src/corpus/$target" >"$work/log" 2>&1; then
    tail -n 60 "$work/log"
    echo "fuzz_$target failed: the input is in $work/artifacts/" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done ' "$work/log" || true
done
