#!/bin/sh
# Compiles the Windows side of the platform layer, and everything above it
# that doesn't need third-party headers, with a MinGW-w64 cross compiler:
# a quick check that a change still builds for the users' first platform.
#
#   tools/check_windows.sh [compiler]     (default x86_64-w64-mingw32-g++-posix)
set -eu
cd "$(dirname "$0")/.."
cxx="${1:-x86_64-w64-mingw32-g++-posix}"
status=0
for f in platform/platform.cpp platform/platform-win32.cpp platform/large_memory-win32.cpp platform/file_identity-win32.cpp platform/worker_thread-win32.cpp platform/utf8_locale-win32.cpp \
         engine/rename_engine.cpp engine/read_ahead.cpp engine/in_archive.cpp engine/in_archive-none.cpp \
         catalogue/catalogue.cpp catalogue/display.cpp catalogue/scalar.cpp \
         cli/command_line.cpp cli/stdout_sink.cpp cli/main.cpp; do
  "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -Iplatform/include -Icatalogue/include -Iengine/include \
    -Icli "$f" || status=1
done
exit $status
