#!/bin/sh
# Builds shelvix.exe for 64-bit Windows on Debian 12 with MinGW-w64, and
# runs its tests under Wine.
#
#   tools/windows/build.sh build      build build-windows/shelvix/cli/shelvix.exe
#   tools/windows/build.sh test       build it with its tests and run them under wine64
#   tools/windows/build.sh release    build it and pack build-windows/shelvix-VERSION-windows-x86_64.zip
#                                     and the installer shelvix-VERSION-windows-x86_64-setup.exe beside it
#   tools/windows/build.sh checks     record libarchive's configure checks afresh (see below)
#
# Everything comes from Debian packages: the compiler, zlib
# (libz-mingw-w64-dev), LibYAML, expat and libarchive compiled from
# Debian's source packages, and GoogleTest compiled from the sources that
# the googletest package installs. All of it, Wine's prefix included, lives in build-windows/
# (SHELVIX_WINDOWS_DIR); the machine's apt configuration is not touched.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
out="${SHELVIX_WINDOWS_DIR:-$root/build-windows}"
deps="$out/deps"
prefix="$deps/prefix"
toolchain="$root/tools/windows/mingw-w64-x86_64.cmake"

. "$root/tools/packages.sh"

# LibYAML, expat and libarchive from Debian's source packages, fetched with
# an apt configuration of its own under $deps/apt: deb-src lines for the
# Debian archives that the machine already uses, its own lists and cache.
# Only what is missing is fetched.
fetch_sources() {
  missing=""
  for pkg in libyaml expat libarchive; do
    ls -d "$deps/src/$pkg"-*/ >/dev/null 2>&1 || missing="$missing $pkg"
  done
  [ -z "$missing" ] && return 0
  apt_dir="$deps/apt"
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$deps/src"
  # The Debian package sources that apt knows, turned into source lines.
  apt-cache policy | awk '
    / Packages$/ && $2 ~ /:\/\// { uri = $2; split($3, s, "/"); suite = s[1]; comp = s[2]; next }
    uri != "" && /release / && /o=Debian,/ && comp == "main" {
      print "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] " uri " " suite " main" }
    { if (!/release /) uri = "" }' | sort -u >"$apt_dir/sources.list"
  if [ ! -s "$apt_dir/sources.list" ]; then
    echo "tools/windows/build.sh: apt knows no Debian archive to take source packages from" >&2
    exit 1
  fi
  set -- -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root
  apt-get -qq "$@" update
  # Expat from the release itself: the security archive's index may name a
  # version that the mirror doesn't hold. libarchive reads hostile input,
  # so it comes with its security fixes.
  for pkg in $missing; do
    case $pkg in
      expat) pkg=expat/bookworm ;;
    esac
    (cd "$deps/src" && apt-get -qq "$@" source "$pkg")
  done
  ls -d "$deps"/src/libyaml-*/ "$deps"/src/expat-*/ "$deps"/src/libarchive-*/ >/dev/null
}

# Builds and installs a CMake project for Windows into $prefix, once.
build_dep() {
  name=$1
  src=$2
  shift 2
  [ -f "$deps/$name.done" ] && return 0
  cmake -S "$src" -B "$deps/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$deps/build-$name" -j 2 >/dev/null
  cmake --install "$deps/build-$name" >/dev/null
  touch "$deps/$name.done"
}

# libarchive reads the archives that ROMs come in. Only its static library
# is built (not its tools, tests or DLL), with zlib as its only compression
# library: Debian has no MinGW-w64 build of liblzma, bzip2 or zstd, so on
# Windows zip (stored and deflate), gzip, tar and 7z with deflate read, and
# 7z's LZMA, xz, bzip2 and zstd don't. No crypto library either: encrypted
# members are refused anyway.
configure_libarchive() {
  la_src=$1
  la_build=$2
  shift 2
  off=""
  for lib in OPENSSL CNG MBEDTLS NETTLE LIBB2 LZ4 LZO LZMA ZSTD BZip2 LIBXML2 EXPAT PCREPOSIX LIBGCC ICONV ACL XATTR \
    TAR CPIO CAT TEST INSTALL; do
    off="$off -DENABLE_$lib=OFF"
  done
  # Its check whether zlib was built with ZLIB_WINAPI runs a program, which
  # a cross build can't (and CMake 3.25 crashes trying): Debian's isn't.
  rm -rf "$la_build"
  # shellcheck disable=SC2086
  cmake "$@" -S "$la_src" -B "$la_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_ZLIB=ON $off -DPOSIX_REGEX_LIB=NONE -DZLIB_WINAPI_EXITCODE=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT= \
    >/dev/null
}

# libarchive's configure checks the compiler, headers and libraries with
# some 300 small programs, each compiled and linked by its own CMake
# project: a minute and a half of the Windows build. Their answers for one
# libarchive source and one MinGW-w64 are kept in libarchive-checks.cmake
# and given to CMake first, so that those checks don't run again; only
# while the versions are those of the key in its first line (otherwise
# every check runs, as without the file). `tools/windows/build.sh checks`
# records them afresh, from a configure that runs every check.
checks_file="$root/tools/windows/libarchive-checks.cmake"
checks_key() {
  printf '# key: libarchive %s, gcc-mingw-w64-x86-64-posix %s, mingw-w64-x86-64-dev %s\n' \
    "$(dpkg-parsechangelog -l "$1/debian/changelog" -S Version)" \
    "$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)" "$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)"
}

record_libarchive_checks() {
  fetch_sources
  src=$(ls -d "$deps"/src/libarchive-*/ | head -n 1)
  configure_libarchive "$src" "$deps/checks-libarchive"
  {
    checks_key "$src"
    echo "# The answers of libarchive's configure checks for the versions above,"
    echo "# recorded by tools/windows/build.sh checks; read by tools/windows/build.sh."
    # Every check result: the cache's internal entries, less CMake's own.
    sed -n 's/^\([A-Za-z][A-Za-z0-9_]*\):INTERNAL=\(.*\)$/\1 \2/p' "$deps/checks-libarchive/CMakeCache.txt" |
      grep -v '^CMAKE_\|^FIND_PACKAGE_' | sort |
      awk '{ name = $1; sub(/^[^ ]* ?/, ""); gsub(/[\\"$]/, "\\\\&"); printf "set(%s \"%s\" CACHE INTERNAL \"\")\n", name, $0 }'
  } >"$checks_file"
  rm -rf "$deps/checks-libarchive"
  echo "recorded $checks_file"
}

build_libarchive() {
  [ -f "$deps/libarchive.done" ] && return 0
  src=$(ls -d "$deps"/src/libarchive-*/ | head -n 1)
  if [ -f "$checks_file" ] && [ "$(head -n 1 "$checks_file")" = "$(checks_key "$src")" ]; then
    configure_libarchive "$src" "$deps/build-libarchive" -C "$checks_file"
  else
    configure_libarchive "$src" "$deps/build-libarchive"
  fi
  cmake --build "$deps/build-libarchive" -j 2 --target archive_static >/dev/null
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$deps/build-libarchive/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a"
  cp "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$prefix/include/"
  touch "$deps/libarchive.done"
}

# The built-in catalogue is turned into a source file at build time by a
# program that runs here, so it is built for this machine.
build_host_tools() {
  mkdir -p "$out/host"
  if [ ! -x "$out/host/embed_data" ] || [ tools/embed_data.cpp -nt "$out/host/embed_data" ]; then
    g++ -std=c++20 -O2 -o "$out/host/embed_data" tools/embed_data.cpp
  fi
}

build_shelvix() {
  with_tests=$1
  fetch_sources
  build_dep libyaml "$(ls -d "$deps"/src/libyaml-*/ | head -n 1)" -DBUILD_TESTING=OFF -DINSTALL_LIB_DIR=lib
  # Expat reads the XML catalogues (DAT files, software lists). Debian's
  # patches test `XML_DTD == 1`, which its CMake template defines empty.
  expat_src="$(ls -d "$deps"/src/expat-*/ | head -n 1)expat"
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$expat_src/expat_config.h.cmake"
  build_dep expat "$expat_src" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
  build_libarchive
  if [ "$with_tests" = ON ]; then
    build_dep googletest /usr/src/googletest -DBUILD_GMOCK=OFF
  fi
  build_host_tools
  cmake -S . -B "$out/shelvix" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DSHELVIX_WINDOWS_DEPS="$prefix" -DSHELVIX_HOST_EMBED_DATA="$out/host/embed_data" -DSHELVIX_BUILD_GUI=OFF \
    -DSHELVIX_BUILD_TESTS="$with_tests" -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tools/windows/wine.sh" >/dev/null
  cmake --build "$out/shelvix" -j 2
  test -f "$out/shelvix/cli/shelvix.exe"
}

what="${1:-}"
case "$what" in
  build)
    install_missing $windows_packages
    build_shelvix OFF
    echo "built $out/shelvix/cli/shelvix.exe"
    ;;
  test)
    install_missing $windows_packages $windows_test_packages
    build_shelvix ON
    tools/windows/run_tests.sh "$out"
    ;;
  checks)
    install_missing $windows_packages
    record_libarchive_checks
    ;;
  release)
    install_missing $windows_packages $windows_release_packages
    build_shelvix OFF
    tools/windows/make_release.sh "$out"
    tools/windows/make_installer.sh "$out"
    ;;
  *)
    echo "usage: tools/windows/build.sh build | test | release | checks" >&2
    exit 2
    ;;
esac
