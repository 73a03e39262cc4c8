#!/bin/sh
# Checks one program's manual page against the program itself: every
# option that `--help` shows is in the page, and the page and `--version`
# give the project's version.
#
#   man_pages_test.sh PROGRAM PAGE VERSION
set -eu
program=$1
page=$2
version=$3
name=$(basename "$program")
failed=0

# The page as text to search: roff's escaped hyphens made plain.
text=$(sed 's/\\-/-/g' "$page")

help=$("$program" --help)
options=$(printf '%s\n' "$help" | grep -oE -- '(^|[][ ,])--?[A-Za-z][A-Za-z-]*' | sed 's/^[][ ,]//' | sort -u)
[ -n "$options" ] || { echo "$name --help shows no option"; exit 1; }
for option in $options; do
  # As a word of its own: -d must not pass for the -d of --dest-dir.
  if ! printf '%s\n' "$text" | grep -qE -- "(^|[^A-Za-z-])$option([^A-Za-z-]|\$)"; then
    echo "$page: no $option, which $name --help shows"
    failed=1
  fi
done

# The first line is the program and its version; the libraries follow.
shown=$("$program" --version | head -n 1)
if [ "$shown" != "$name $version" ]; then
  echo "$name --version begins \"$shown\", the project's version is $version"
  failed=1
fi
if ! head -n 1 "$page" | grep -qF "\"Shelvix $version\""; then
  echo "$page: its heading gives no \"Shelvix $version\": $(head -n 1 "$page")"
  failed=1
fi
# The page as man shows it: no complaint from the formatter.
if command -v man >/dev/null 2>&1; then
  complaints=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
  if [ -n "$complaints" ]; then
    echo "$page: man says:"
    echo "$complaints"
    failed=1
  fi
fi
exit $failed
