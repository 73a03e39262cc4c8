#!/bin/sh
# Runs a command with a terminal for its standard streams, so that a
# Windows program under Wine gets a console (Wine gives one only to a
# program started from a terminal), and tells the program that it has one
# (SHELVIX_TEST_CONSOLE). The terminal comes from util-linux's `script`;
# its exit status is the command's.
#
#   tools/windows/in_console.sh COMMAND [ARGUMENT...]
set -eu
line=""
for arg in "$@"; do
  line="$line '$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")'"
done
SHELVIX_TEST_CONSOLE=1 exec script -qefc "$line" /dev/null </dev/null
