# Qt for the Windows window, cross-built from Debian's qt6-base source
# package: sourced by tools/windows/build.sh, which defines setup_source_apt,
# source_apt_get and $toolchain.
#
# Debian has no Qt built for MinGW-w64, so Qt is built here once: a static
# release build of Core, Gui and Widgets with the Windows platform plugin,
# the same Qt version as the host tools (moc, rcc, uic) of qt6-base-dev-tools,
# which the cross build runs. It takes some 50 CPU-minutes and its build
# folder near 2 GB, so only the installed tree (about 100 MB) is kept, in a
# cache outside the clone (SHELVIX_QT_CACHE, by default
# ~/.cache/shelvix), in a folder named after what it is built from: the Qt
# source version, the MinGW-w64 packages and this recipe. A folder without
# the stamp that a complete install writes last is a broken build: it is
# removed and built afresh, never used.

qt_cache="${SHELVIX_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/shelvix}"

# The source version of the host tools: the target Qt must be the same.
qt_source_version() {
  dpkg-query -W -f='${source:Version}' qt6-base-dev-tools
}

# The name of the cache folder for this Qt, these compilers and this recipe
# (the lines of this file and the toolchain file that aren't comments).
qt_key() {
  recipe=$(grep -hv '^[[:space:]]*#' "$root/tools/windows/qt.sh" "$toolchain" | sha256sum | cut -c 1-10)
  printf 'qt6-%s-gcc-%s-mingw-%s-zlib-%s-%s' "$(qt_source_version)" \
    "$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)" \
    "$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)" \
    "$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)" "$recipe" | tr -c 'A-Za-z0-9._\n-' '_'
}

# A failed build leaves its log beside the cache folder, not its build
# folder.
qt_failed() {
  rm -rf "$work"
  echo "tools/windows/build.sh: building Qt failed; its log: $log" >&2
  grep -B 2 -A 20 'FAILED:\|CMake Error\|ERROR:' "$log" | head -n 60 >&2
  exit 1
}

# Sets qt_prefix to the installed Qt, building it first when the cache has
# no complete one.
build_qt() {
  qt_prefix="$qt_cache/$(qt_key)"
  stamp="$qt_prefix/shelvix-qt.complete"
  [ -f "$stamp" ] && return 0
  mkdir -p "$qt_cache"
  # One build at a time per cache: a second run waits for the first, then
  # finds its stamp.
  exec 9>"$qt_cache/.lock"
  flock 9
  if [ -f "$stamp" ]; then
    exec 9>&-
    return 0
  fi
  work="$qt_prefix.work"
  log="$qt_prefix.log"
  rm -rf "$qt_prefix" "$work"
  mkdir -p "$work"
  echo "Building Qt for Windows into $qt_prefix (once; some 30 minutes on two cores)"
  started=$(date +%s)
  setup_source_apt
  (cd "$work" && source_apt_get source "qt6-base=$(qt_source_version)") >"$log" 2>&1 || qt_failed
  src=$(ls -d "$work"/qt6-base-*/ | head -n 1)
  # With Direct2D off, Gui leaves out the DirectWrite font database, which
  # the platform plugin still uses when DirectWrite 3 is on; without it the
  # plugin falls back to the GDI font database, as it does by default.
  plugin="$src/src/plugins/platforms/windows/qwindowsintegration.cpp"
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' "$plugin"
  if [ "$(grep -c '^#if QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)$' "$plugin")" != 2 ]; then
    echo "$plugin is not the one this build patches" >>"$log"
    qt_failed
  fi
  # Only what the window needs. Off besides: tablet events (Debian's source
  # drops wintab.h), androiddeployqt (a Debian patch builds it whenever
  # cross compiling), Direct2D and zstd. The host tools and the host's CMake
  # packages of Qt come from the machine (qt6-base-dev-tools, qt6-base-dev).
  off=""
  for feature in vulkan sql network printsupport testlib concurrent xml tabletevent androiddeployqt direct2d zstd; do
    off="$off -no-feature-$feature"
  done
  mkdir -p "$work/build"
  # shellcheck disable=SC2086
  (cd "$work/build" && nice -n 10 "$src/configure" -prefix "$qt_prefix" -xplatform win32-g++ -qt-host-path /usr \
    -static -static-runtime -release -nomake examples -nomake tests \
    -no-opengl -no-dbus -no-icu -no-fontconfig -system-zlib -qt-libpng -no-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre \
    $off -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake) \
    >>"$log" 2>&1 || qt_failed
  nice -n 10 cmake --build "$work/build" --parallel 2 >>"$log" 2>&1 || qt_failed
  cmake --install "$work/build" >>"$log" 2>&1 || qt_failed
  rm -rf "$work"
  echo "$(qt_key)" >"$stamp"
  exec 9>&-
  echo "Built Qt for Windows in $(($(date +%s) - started)) s"
}
