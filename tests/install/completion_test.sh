#!/bin/bash
# Completes command lines with the bash completion of shelvix, as bash
# does at a Tab, and compares what is offered.
#
#   completion_test.sh COMPLETION_SCRIPT
set -u
script=$1
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -f "$bash_completion" ]; then
  echo "bash-completion is not installed: nothing to check"
  exit 0
fi
# shellcheck disable=SC1090
. "$bash_completion"
# shellcheck disable=SC1090
. "$script"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir roms out "my roms"
touch cat.dat game.rom

# Offers for the line before the cursor (which ends the line), sorted and
# joined by blanks.
offers() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  local function
  function=$(complete -p "${COMP_LINE%% *}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  # The words as bash splits them, with an empty last one after a blank.
  read -r -a COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failed=0
check() {
  local got
  got=$(offers "$1")
  if [ "$got" != "$2" ]; then
    echo "\"$1\": offered \"$got\", expected \"$2\""
    failed=1
  fi
}

# The sources and -e take directories; -d and the journal's, report's and
# fix DAT's files take files and directories.
check "shelvix " "my roms out roms"
check "shelvix -t r" "roms"
check "shelvix -e " "my roms out roms"
check "shelvix --dest-dir " "my roms out roms"
check "shelvix -d " "cat.dat game.rom my roms out roms"
check "shelvix --database c" "cat.dat"
check "shelvix --undo " "cat.dat game.rom my roms out roms"
check "shelvix --report g" "game.rom"
# Options, long and short.
check "shelvix --ver" "--version"
check "shelvix --d" "--database --dest-dir"
check "shelvix -t --jo" "--journal"
check "shelvix --" "--copy --database --dest-dir --fixdat --help --journal --long-names --overwrite --report --testrun --undo --version"
# The converter and the window take one catalogue.
check "shelvix_convert " "cat.dat game.rom my roms out roms"
check "shelvix_convert --" "--help --version"
check "shelvix_gui c" "cat.dat"
exit $failed
