#!/bin/sh
# Builds shelvix.exe and shelvix_gui.exe for 64-bit Windows on Debian 12
# with MinGW-w64, and runs their tests under Wine.
#
#   tools/windows/build.sh build      build build-windows/shelvix/cli/shelvix.exe and gui/shelvix_gui.exe
#   tools/windows/build.sh test       build them with their tests and run those under wine64
#   tools/windows/build.sh release    build them and pack build-windows/shelvix-VERSION-windows-x86_64.zip
#                                     and the installer shelvix-VERSION-windows-x86_64-setup.exe beside it
#   tools/windows/build.sh checks     record libarchive's configure checks afresh (see below)
#   tools/windows/build.sh qt         build only the window's Qt into its cache (see tools/windows/qt.sh)
#
# Everything comes from Debian packages: the compiler, zlib
# (libz-mingw-w64-dev), LibYAML, expat, libarchive, liblzma (xz-utils),
# bzip2 and zstd compiled from Debian's source packages, GoogleTest
# compiled from the sources that the googletest package installs, and Qt
# cross-built from Debian's qt6-base source package with the host's Qt
# tools. All of it but Qt, Wine's prefix included, lives in build-windows/
# (SHELVIX_WINDOWS_DIR); Qt, built once in half an hour, is kept in a cache
# outside the clone (tools/windows/qt.sh). SHELVIX_WINDOWS_GUI=OFF builds
# without the window, and without Qt. The machine's apt configuration is
# not touched.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
out="${SHELVIX_WINDOWS_DIR:-$root/build-windows}"
deps="$out/deps"
prefix="$deps/prefix"
toolchain="$root/tools/windows/mingw-w64-x86_64.cmake"

. "$root/tools/packages.sh"
. "$root/tools/windows/qt.sh"

# Source packages are fetched with an apt configuration of its own under
# $deps/apt: deb-src lines for the Debian archives that the machine already
# uses, its own lists and cache. It is set up once per run, when a source
# is missing.
apt_dir="$deps/apt"
apt_ready=""
setup_source_apt() {
  [ -n "$apt_ready" ] && return 0
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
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
  source_apt_get update
  apt_ready=1
}

# apt-get with that configuration.
source_apt_get() {
  apt-get -qq -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root "$@"
}

# The sources of the libraries built into the programs, each unpacked (with
# Debian's patches) under $deps/src once: only what is missing is fetched.
fetch_sources() {
  missing=""
  for pkg in libyaml expat libarchive xz-utils bzip2 libzstd; do
    ls -d "$deps/src/$pkg"-*/ >/dev/null 2>&1 || missing="$missing $pkg"
  done
  [ -z "$missing" ] && return 0
  setup_source_apt
  mkdir -p "$deps/src"
  # Expat from the release itself: the security archive's index may name a
  # version that the mirror doesn't hold. The others, which read hostile
  # input, come with their security fixes where the mirror has them, and
  # from the release where it doesn't.
  release=$(. /etc/os-release && echo "$VERSION_CODENAME")
  for pkg in $missing; do
    case $pkg in
      expat) (cd "$deps/src" && source_apt_get source expat/bookworm) ;;
      *) (cd "$deps/src" && { source_apt_get source "$pkg" 2>/dev/null || source_apt_get source "$pkg/$release"; }) ;;
    esac
  done
  for pkg in libyaml expat libarchive xz-utils bzip2 libzstd; do
    ls -d "$deps/src/$pkg"-*/ >/dev/null
  done
}

# The unpacked source of a package.
source_dir() {
  ls -d "$deps/src/$1"-*/ | head -n 1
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

# bzip2 comes with a Makefile only: its library is seven C files.
build_bzip2() {
  [ -f "$deps/bzip2.done" ] && return 0
  src=$(source_dir bzip2)
  rm -rf "$deps/build-bzip2"
  mkdir -p "$deps/build-bzip2" "$prefix/lib" "$prefix/include"
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    x86_64-w64-mingw32-gcc-posix -O2 -D_FILE_OFFSET_BITS=64 -c "$src/$f.c" -o "$deps/build-bzip2/$f.o"
  done
  rm -f "$prefix/lib/libbz2.a"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libbz2.a" "$deps/build-bzip2"/*.o
  cp "$src/bzlib.h" "$prefix/include/"
  rm -rf "$deps/build-bzip2"
  touch "$deps/bzip2.done"
}

# The compression libraries that libarchive reads with besides zlib (which
# is Debian's libz-mingw-w64-dev): liblzma for 7z's LZMA and LZMA2 and for
# xz, bzip2 and zstd, as the Linux build's libarchive does.
build_compressors() {
  build_dep xz "$(source_dir xz-utils)" -DBUILD_TESTING=OFF -DCREATE_XZ_SYMLINKS=OFF -DCREATE_LZMA_SYMLINKS=OFF
  build_bzip2
  build_dep zstd "$(source_dir libzstd)build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
}

# libarchive reads the archives that ROMs come in. Only its static library
# is built (not its tools, tests or DLL), with zlib, liblzma, bzip2 and zstd
# as its compression libraries, so that the formats and filters it reads
# are those of the Linux build. No crypto library: encrypted members are
# refused anyway.
configure_libarchive() {
  la_src=$1
  la_build=$2
  shift 2
  off=""
  for lib in OPENSSL CNG MBEDTLS NETTLE LIBB2 LZ4 LZO LIBXML2 EXPAT PCREPOSIX LIBGCC ICONV ACL XATTR \
    TAR CPIO CAT TEST INSTALL; do
    off="$off -DENABLE_$lib=OFF"
  done
  # Its check whether zlib was built with ZLIB_WINAPI runs a program, which
  # a cross build can't (and CMake 3.25 crashes trying): Debian's isn't.
  rm -rf "$la_build"
  # shellcheck disable=SC2086
  cmake -S "$la_src" -B "$la_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DSHELVIX_WINDOWS_DEPS="$prefix" \
    -DENABLE_ZLIB=ON -DENABLE_LZMA=ON -DENABLE_BZip2=ON -DENABLE_ZSTD=ON $off -DPOSIX_REGEX_LIB=NONE \
    -DZLIB_WINAPI_EXITCODE=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT= "$@" >/dev/null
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
  printf '# key: libarchive %s, gcc-mingw-w64-x86-64-posix %s, mingw-w64-x86-64-dev %s, xz-utils %s, bzip2 %s, libzstd %s\n' \
    "$(dpkg-parsechangelog -l "$1/debian/changelog" -S Version)" \
    "$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)" "$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)" \
    "$(dpkg-parsechangelog -l "$(source_dir xz-utils)debian/changelog" -S Version)" \
    "$(dpkg-parsechangelog -l "$(source_dir bzip2)debian/changelog" -S Version)" \
    "$(dpkg-parsechangelog -l "$(source_dir libzstd)debian/changelog" -S Version)"
}

record_libarchive_checks() {
  fetch_sources
  build_compressors
  src=$(ls -d "$deps"/src/libarchive-*/ | head -n 1)
  configure_libarchive "$src" "$deps/checks-libarchive"
  {
    checks_key "$src"
    echo "# The answers of libarchive's configure checks for the versions above,"
    echo "# recorded by tools/windows/build.sh checks; read by tools/windows/build.sh."
    # Every check result: the cache's internal entries, less CMake's own.
    sed -n 's/^\([A-Za-z][A-Za-z0-9_]*\):INTERNAL=\(.*\)$/\1 \2/p' "$deps/checks-libarchive/CMakeCache.txt" |
      grep -v '^CMAKE_\|^FIND_PACKAGE_' | sort |
      awk '{ name = $1; sub(/^[^ ]* ?/, ""); gsub(/[\\"$]/, "\\\\&"); printf "set(%s \"%s\" CACHE INTERNAL \"\")\n", name, $0 }' |
      # Paths into the libraries built here, wherever the build folder is.
      sed "s|\"$prefix/|\"\${SHELVIX_WINDOWS_DEPS}/|"
  } >"$checks_file"
  rm -rf "$deps/checks-libarchive"
  echo "recorded $checks_file"
}

# What libarchive.done holds: how libarchive was built. A build folder whose
# libarchive was built otherwise (as one from before liblzma, bzip2 and
# zstd) builds it again.
libarchive_recipe="zlib liblzma bzip2 zstd, BLAKE2s renamed"

# libarchive's own BLAKE2s (for RAR 5) and the one that Qt bundles share
# their function names, which the window can't link twice: libarchive's
# are renamed in the static library, where they are defined and called
# alike.
rename_libarchive_blake2s() {
  x86_64-w64-mingw32-nm -g --defined-only "$1" | awk '$3 ~ /^blake2s/ { print $3, "archive_" $3 }' | sort -u \
    >"$deps/blake2s.syms"
  x86_64-w64-mingw32-objcopy --redefine-syms="$deps/blake2s.syms" "$1"
  rm -f "$deps/blake2s.syms"
}

build_libarchive() {
  [ "$(cat "$deps/libarchive.done" 2>/dev/null)" = "$libarchive_recipe" ] && return 0
  src=$(ls -d "$deps"/src/libarchive-*/ | head -n 1)
  if [ -f "$checks_file" ] && [ "$(head -n 1 "$checks_file")" = "$(checks_key "$src")" ]; then
    configure_libarchive "$src" "$deps/build-libarchive" -C "$checks_file"
  else
    configure_libarchive "$src" "$deps/build-libarchive"
  fi
  cmake --build "$deps/build-libarchive" -j 2 --target archive_static >/dev/null
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$deps/build-libarchive/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a"
  rename_libarchive_blake2s "$prefix/lib/libarchive.a"
  cp "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$prefix/include/"
  echo "$libarchive_recipe" >"$deps/libarchive.done"
}

# Data files are turned into source files at build time by a program that
# runs here (embed_data), so it is built for this machine. The program that
# loads the built-in catalogue into its image needs the catalogue library,
# so it is built for Windows and runs under Wine (the emulator below).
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
  build_compressors
  build_libarchive
  if [ "$with_tests" = ON ]; then
    build_dep googletest /usr/src/googletest -DBUILD_GMOCK=OFF
  fi
  build_host_tools
  # The window, against the Qt built for it (in the cache, built once);
  # SHELVIX_WINDOWS_GUI=OFF leaves it out. Qt's packages are found below
  # the search roots of the toolchain file, and its host tools on this
  # machine.
  deps_roots="$prefix"
  gui=OFF
  if [ "${SHELVIX_WINDOWS_GUI:-ON}" != OFF ]; then
    build_qt
    deps_roots="$prefix;$qt_prefix"
    gui=ON
  fi
  cmake -S . -B "$out/shelvix" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DSHELVIX_WINDOWS_DEPS="$deps_roots" -DSHELVIX_HOST_EMBED_DATA="$out/host/embed_data" -DSHELVIX_BUILD_GUI="$gui" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DSHELVIX_BUILD_TESTS="$with_tests" -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tools/windows/wine.sh" >/dev/null
  cmake --build "$out/shelvix" -j 2
  test -f "$out/shelvix/cli/shelvix.exe"
  if [ "$gui" = ON ]; then
    test -f "$out/shelvix/gui/shelvix_gui.exe"
  fi
}

what="${1:-}"
case "$what" in
  build)
    install_missing $windows_packages $windows_gui_packages
    build_shelvix OFF
    echo "built $out/shelvix/cli/shelvix.exe"
    if [ -f "$out/shelvix/gui/shelvix_gui.exe" ]; then echo "built $out/shelvix/gui/shelvix_gui.exe"; fi
    ;;
  test)
    install_missing $windows_packages $windows_gui_packages $windows_test_packages
    build_shelvix ON
    tools/windows/run_tests.sh "$out"
    ;;
  qt)
    install_missing $windows_packages $windows_gui_packages
    build_qt
    echo "Qt for Windows: $qt_prefix"
    ;;
  checks)
    install_missing $windows_packages
    record_libarchive_checks
    ;;
  release)
    install_missing $windows_packages $windows_gui_packages $windows_release_packages
    build_shelvix OFF
    tools/windows/make_release.sh "$out"
    tools/windows/make_installer.sh "$out"
    ;;
  *)
    echo "usage: tools/windows/build.sh build | test | release | checks | qt" >&2
    exit 2
    ;;
esac
