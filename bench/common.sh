# Shell functions the benchmark scripts share; sourced, never run.

# need_packages SCRIPT PACKAGE...: installs the Debian packages that are
# missing when run as root, else names them and exits.
need_packages() {
  local script=$1 p missing=""
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "Installing:$missing" >&2
    apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >&2
  else
    echo "$script needs these Debian packages:$missing" >&2
    exit 1
  fi
}

# write_small_tree ROOT N FOLDER CATALOGUE: N files of 40 bytes each, 1,000
# to a directory, below ROOT, and a catalogue (a folder entry named FOLDER)
# that names one file in a hundred by SHA-1; ROOT.stamp is written last, so
# a tree cut short by an interruption is written again. Does nothing where
# the stamp is there.
write_small_tree() {
  local root=$1 n=$2 folder=$3 catalogue=$4
  [ -f "$root.stamp" ] && return 0
  echo "Writing $n files to $root (once) ..." >&2
  rm -rf "$root" "$catalogue"
  mkdir -p "$root"
  awk -v n="$n" -v per=1000 -v root="$root" 'BEGIN {
    for (i = 0; i < n; i++) {
      if (i % per == 0) { d = sprintf("%s/d%05d", root, i / per); system("mkdir -p " d) }
      name = sprintf("%s/f%07d.bin", d, i)
      printf "file %07d of the scale benchmark.\n", i > name
      close(name)
    }
  }'
  {
    echo "- Folder name: $folder"
    echo "  Files:"
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i += 100) printf "file %07d of the scale benchmark.\n", i }' |
      while IFS= read -r line; do
        printf '  - Name: S%s.ROM\n    sha1: %s\n' "${line:5:7}" "$(printf '%s\n' "$line" | sha1sum | cut -d' ' -f1)"
      done
  } >"$catalogue"
  touch "$root.stamp"
}
