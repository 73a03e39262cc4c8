# The Debian packages that each build needs, and the one way they are
# installed; sourced by tools/build.sh and tools/windows/build.sh.

# The programs (tools/build.sh run).
programs_packages="g++ cmake ninja-build libyaml-dev libexpat1-dev zlib1g-dev libssl-dev libarchive-dev qt6-base-dev qt6-qpa-plugins"
# Their tests, the window's under Xvfb among them, and the checks.
test_packages="libgtest-dev libgmock-dev xvfb xauth xdotool x11-utils openbox clang-format ccache"
# The sanitizer and fuzz builds. The sanitizers name frames through
# llvm-symbolizer (llvm-14), and glibc's own frames through its detached
# symbols (libc6-dbg): a suppression in tools/tsan.supp names a glibc
# function, which only a named frame can match.
hardening_packages="clang libclang-rt-14-dev llvm-14 libc6-dbg"
# The Windows build (tools/windows/build.sh), its tests under Wine, and its
# release zip; the icon of the programs is drawn by rsvg-convert and
# packed by icotool, and the built-in catalogue is loaded into its image by
# a Windows program that the build runs under Wine.
windows_packages="cmake ninja-build g++ g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev debian-archive-keyring librsvg2-bin icoutils wine64"
# The window's Qt, cross-built from Debian's qt6-base source package with
# the host's Qt tools (tools/windows/qt.sh).
windows_gui_packages="qt6-base-dev qt6-base-dev-tools util-linux"
# The window's test under Wine drives it on a virtual display under a
# window manager.
windows_test_packages="googletest wine64 xvfb xauth xdotool x11-utils openbox"
windows_release_packages="zip nsis"
# The Debian packages (debhelper, lintian; the icons' PNG sizes by
# rsvg-convert), made by tools/build.sh package, and their checks in
# tools/build.sh test: the clean Debian 12 root that they are installed
# into, the validators of the menu entry and its metadata, and
# bash-completion for the completion's test.
package_packages="debhelper lintian librsvg2-bin debootstrap desktop-file-utils appstream bash-completion"

# Installs those of the packages named that are missing; as root only.
install_missing() {
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "$0: missing Debian packages:$missing (run as root to install them)" >&2
    exit 1
  fi
  echo "Installing:$missing"
  apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}
