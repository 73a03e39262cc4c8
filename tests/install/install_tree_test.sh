#!/bin/sh
# Installs the build into a fresh prefix and compares the files there with
# what belongs there, and nothing else: the programs, their manual pages,
# the bash completion, and the window's menu entry, metadata and icons.
#
#   install_tree_test.sh BUILD_DIR WITH_GUI WITH_PNG_ICONS SIZES...
set -eu
build=$1
gui=$2
png=$3
shift 3
sizes="$*"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

expected() {
  echo bin/shelvix
  echo bin/shelvix_convert
  echo share/bash-completion/completions/shelvix
  echo share/bash-completion/completions/shelvix_convert
  echo share/man/man1/shelvix.1
  echo share/man/man1/shelvix_convert.1
  if [ "$gui" = ON ]; then
    echo bin/shelvix_gui
    echo share/applications/org.shelvix.Shelvix.desktop
    echo share/bash-completion/completions/shelvix_gui
    echo share/icons/hicolor/scalable/apps/shelvix.svg
    echo share/man/man1/shelvix_gui.1
    echo share/metainfo/org.shelvix.Shelvix.metainfo.xml
    if [ "$png" = ON ]; then
      for size in $sizes; do echo "share/icons/hicolor/${size}x$size/apps/shelvix.png"; done
    fi
  fi
}

got=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
want=$(expected | sort)
if [ "$got" != "$want" ]; then
  echo "installed:"
  echo "$got"
  echo "expected:"
  echo "$want"
  exit 1
fi
# Programs are executable, everything else is not.
for f in $got; do
  case $f in
    bin/*) [ -x "$prefix/$f" ] || { echo "$f is not executable"; exit 1; } ;;
    *) [ ! -x "$prefix/$f" ] || { echo "$f is executable"; exit 1; } ;;
  esac
done
