#!/bin/sh
# Fails, naming each file, when a C or C++ source of the tree differs from
# what clang-format makes of it under the repository's .clang-format. The
# build writes its generated sources into the build tree, and the tree
# holds no third-party code, so every source below these folders is ours.
#
#   tools/check_format.sh [clang-format]     (default clang-format)
#
# To mend the files it names: clang-format -i FILE...
set -eu
cd "$(dirname "$0")/.."
clang_format="${1:-clang-format}"
# Without the style file clang-format would quietly judge by its own
# defaults.
test -f .clang-format

files=$(find platform catalogue engine cli gui tests bench fuzz tools -type f \
          \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
# One run over all files; it reports every place that differs as
# "FILE:LINE:COL: error: code should be clang-formatted".
# shellcheck disable=SC2086
if report=$("$clang_format" --style=file --dry-run --Werror $files 2>&1); then
  exit 0
fi
differ=$(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ -z "$differ" ]; then
  # clang-format failed for another reason (a bad style file, say): show it.
  printf '%s\n' "$report"
  exit 1
fi
echo "These files differ from what clang-format makes of them (run clang-format -i on them):"
printf '  %s\n' $differ
exit 1
