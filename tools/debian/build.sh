#!/bin/sh
# Builds the Debian packages shelvix and shelvix-gui into build-deb/, with
# Debian's own tools (debhelper), and checks them with lintian.
#
#   tools/debian/build.sh        (tools/build.sh package installs what it needs first)
#
# The source tree is copied to build-deb/shelvix-VERSION/ with this folder
# as its debian/, so that the build leaves nothing in the clone and the
# packages land in build-deb/. The version and the release day come from
# CMakeLists.txt, and the changelog's entry is written from them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="${SHELVIX_DEB_DIR:-$root/build-deb}"
cd "$root"

. tools/project_version.sh
version=$(project_version .)
day=$(sed -n 's/^set(SHELVIX_RELEASE_DATE \([0-9-]*\))/\1/p' CMakeLists.txt)
if [ -z "$version" ] || [ -z "$day" ]; then
  echo "tools/debian/build.sh: no version or release day in CMakeLists.txt" >&2
  exit 1
fi
maintainer=$(sed -n 's/^Maintainer: //p' "$here/control")

src="$out/shelvix-$version"
# A package check killed before its clean-up may have left its root's
# mounts (the host's /dev among them) below: those go first.
findmnt -rn -o TARGET | grep -F "$out/" | sort -r | while IFS= read -r m; do umount -l "$m"; done
rm -rf --one-file-system "$out"
mkdir -p "$src"
# The files of the clone, committed or not, less what git ignores (the
# build directories); a tree without git is taken less its build*/.
if git rev-parse --git-dir >/dev/null 2>&1; then
  # (A file deleted but not yet committed is listed and passed over.)
  git ls-files -z -c -o --exclude-standard |
    tar -c --null -T - --ignore-failed-read --warning=no-failed-read | tar -x -C "$src"
else
  tar -c --exclude='./build*' --exclude=./.git . | tar -x -C "$src"
fi
rm -rf "$src/debian"
cp -r "$here" "$src/debian"
rm "$src/debian/build.sh" "$src/debian/check_install.sh"
{
  echo "shelvix ($version) unstable; urgency=medium"
  echo
  echo "  * Shelvix $version."
  echo
  echo " -- $maintainer  $(LC_ALL=C date -u -R -d "$day 12:00")"
} >"$src/debian/changelog"

# The compiler cache, where the caller set one up.
launcher=""
if [ -n "${CCACHE_DIR:-}" ] && command -v ccache >/dev/null; then
  launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  # Paths relative to the copy, which is always at the same place.
  export CCACHE_BASEDIR="$src"
fi
(cd "$src" && SHELVIX_CMAKE_ARGS="$launcher" DEB_BUILD_OPTIONS="parallel=2 ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1) || {
  tail -n 40 "$out/build.log"
  echo "tools/debian/build.sh: the package build failed (whole log: $out/build.log)" >&2
  exit 1
}

# Lintian's errors fail the build; its warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$out"/shelvix_"$version"_*.deb "$out"/shelvix-gui_"$version"_*.deb
ls "$out"/*.deb
