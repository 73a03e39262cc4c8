#!/bin/sh
# Sets up a Debian 12 machine, builds, and runs shelvix or the tests.
#
#   tools/build.sh run [shelvix arguments...]   build, then run shelvix
#   tools/build.sh test                         build, then run every test
#   tools/build.sh package                      make the Debian packages (build-deb/), and the
#                                               Windows zip and installer (build-windows/)
#
# Only the Debian packages that are missing are installed (needs root).
set -eu
cd "$(dirname "$0")/.."

. tools/packages.sh

build() {
  # shellcheck disable=SC2086
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release $launcher "$@" >/dev/null
  cmake --build build
}

# The tests' build compiles the programs' sources again, with the same
# flags as the programs-alone build before it: ccache hands those objects
# over. Its cache is kept outside the clone (SHELVIX_CCACHE_DIR, by default
# ~/.cache/shelvix/ccache), paths taken relative to the clone, so that a
# later run, from this clone or a fresh one, compiles only what changed:
# the sanitizer, fuzz, Windows and package builds included.
launcher=""
use_ccache() {
  CCACHE_DIR="${SHELVIX_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/shelvix/ccache}"
  CCACHE_BASEDIR=$(pwd)
  export CCACHE_DIR CCACHE_BASEDIR
  launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
}

# The programs alone, as the run command builds them, with every package
# that only the tests, benchmarks or fuzz targets use hidden from CMake: a
# test-only dependency that creeps into the programs' build fails here,
# even on a machine that has it installed.
build_programs_alone() {
  hide=""
  for pkg in GTest benchmark Python3 X11 Qt6Test; do hide="$hide -DCMAKE_DISABLE_FIND_PACKAGE_$pkg=ON"; done
  # shellcheck disable=SC2086
  cmake --no-warn-unused-cli -S . -B build-programs -G Ninja -DCMAKE_BUILD_TYPE=Release -DSHELVIX_BUILD_TESTS=OFF \
    -DSHELVIX_BUILD_BENCH=OFF -DSHELVIX_BUILD_FUZZ=OFF $hide $launcher >/dev/null
  cmake --build build-programs
  test -x build-programs/cli/shelvix
}

# Runs a command with TMPDIR on a tmpfs of its own, mounted for it and
# removed after it; where no tmpfs can be mounted (not root, a container
# that forbids it), says so and runs it with TMPDIR as it is.
tmpfs_tests() {
  tmp_mount="$(pwd)/build/tmpfs"
  mkdir -p "$tmp_mount"
  if mount -t tmpfs -o size=4g,mode=1777 shelvix-tests "$tmp_mount" 2>/dev/null; then
    trap 'umount -l "$tmp_mount" 2>/dev/null' EXIT
    status=0
    TMPDIR="$tmp_mount" "$@" || status=$?
    umount "$tmp_mount" || umount -l "$tmp_mount"
    trap - EXIT
    return "$status"
  fi
  echo "tools/build.sh: can't mount a tmpfs at $tmp_mount; the tests' temporary directories stay in ${TMPDIR:-/tmp}"
  "$@"
}

# Prints a heading with the time since the start, so that a slow step shows.
started=$(date +%s)

stage() {
  echo "== $1 (at $(date -u +%H:%M:%S), $(($(date +%s) - started)) s in)"
}

what="${1:-}"
[ $# -gt 0 ] && shift
case "$what" in
  run)
    install_missing $programs_packages
    build -DSHELVIX_BUILD_TESTS=OFF
    exec build/cli/shelvix "$@"
    ;;
  package)
    install_missing $programs_packages $package_packages $windows_packages $windows_release_packages
    use_ccache
    stage "the Debian packages"
    tools/debian/build.sh
    stage "shelvix.exe, its zip and its installer"
    tools/windows/build.sh release
    stage "done"
    ;;
  test)
    install_missing $programs_packages $test_packages $hardening_packages $windows_packages $windows_test_packages \
      $windows_release_packages $package_packages
    use_ccache
    stage "the programs alone"
    build_programs_alone
    stage "the tests"
    build -DSHELVIX_BUILD_TESTS=ON
    # Most tests wait on files and processes rather than compute, so two at
    # a time (the window's tests share one X server through a resource lock).
    # With their temporary directories on a tmpfs, which lists a
    # directory's entries in another order than ext4 does: a test that
    # depends on the order of a listing fails here or in the sanitizer run
    # below, which keeps them on disk.
    tmpfs_tests ctest --test-dir build --output-on-failure --timeout 300 -j 2
    # Once more under AddressSanitizer and UndefinedBehaviorSanitizer, the
    # read-ahead's tests under ThreadSanitizer, then each fuzz target for
    # half a minute (presets in CMakePresets.json; longer runs:
    # fuzz/run.sh DIR SECONDS).
    stage "the sanitizer and fuzz builds"
    for preset in asan fuzz; do
      # shellcheck disable=SC2086
      cmake --preset "$preset" $launcher >/dev/null
      cmake --build --preset "$preset" -j 2
    done
    # shellcheck disable=SC2086
    cmake --preset tsan $launcher >/dev/null
    cmake --build --preset tsan -j 2 --target shelvix_tests
    stage "the tests under the sanitizers"
    ctest --preset asan -j 2
    ctest --preset tsan -j 2
    # The fuzz targets run for a fixed time on one core each, beside the
    # Windows build, which leaves a core idle part of the time (its Wine
    # tests run one at a time); their log is shown when they are done.
    stage "the fuzz targets, beside shelvix.exe cross-built with MinGW-w64 and its tests under Wine"
    fuzz/run.sh build-fuzz 30 >build-fuzz/run.log 2>&1 &
    fuzz=$!
    windows=0
    tools/windows/build.sh test || windows=$?
    fuzzed=0
    wait "$fuzz" || fuzzed=$?
    cat build-fuzz/run.log
    # The packages as users get them: the .deb installed into a clean
    # Debian 12 root, run and removed there; the Windows installer run
    # and uninstalled silently under Wine.
    stage "the Debian packages, installed into a clean Debian 12 root and removed"
    packaged=0
    { tools/debian/build.sh && tools/debian/check_install.sh; } || packaged=$?
    stage "the Windows zip and installer, installed and uninstalled under Wine"
    { tools/windows/build.sh release && tools/windows/check_installer.sh; } || packaged=$?
    stage "done"
    if [ "$windows" != 0 ] || [ "$fuzzed" != 0 ] || [ "$packaged" != 0 ]; then exit 1; fi
    ;;
  *)
    echo "usage: tools/build.sh run [shelvix arguments...] | tools/build.sh test | tools/build.sh package" >&2
    exit 2
    ;;
esac
