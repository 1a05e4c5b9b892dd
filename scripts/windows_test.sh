#!/usr/bin/env bash
# Builds the Windows units, the Win32 host and their tests with mingw-w64 into
# build/windows (WINDOWS_BUILD_DIR to change it) and runs the tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
WIN_BUILD=${WINDOWS_BUILD_DIR:-${BUILD_DIR:-build}/windows}
JOBS=${JOBS:-$(nproc)}
if [ ! -f "$WIN_BUILD/build.ninja" ]; then
  cmake -S windows -B "$WIN_BUILD" -G Ninja --toolchain "$PWD/windows/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Debug}
fi
cmake --build "$WIN_BUILD" -j "$JOBS"

WINEPREFIX=$(./scripts/wine_prefix.sh)
export WINEPREFIX WINEDEBUG=-all
# One server for the whole run instead of one per test program; ended however the run ends.
wineserver -p 2>/dev/null || true  # already running: that one serves
trap 'wineserver -k 2>/dev/null || true' EXIT
cd "$WIN_BUILD"
ctest --output-on-failure -j "$JOBS"
