#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; failures are shown in full.
#   --optimised   builds into build-release/ as RelWithDebInfo (-O2, line tables only) without
#                 the benchmarks and runs the suite there: the build users run, where lifetime
#                 faults a Debug build survives show.
#   --sanitize    builds into build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer
#                 and runs the suite there; leaks fail it, except Qt's own at exit
#                 (scripts/sanitizer/lsan.supp). With --optimised: build-release-asan/, at -O1.
#   --no-fuzz     leaves out the fuzz targets (clang builds them the same way in every tree,
#                 so a second tree has nothing to add to them).
#   --no-windows  leaves out the Windows part (otherwise built in build/windows and run under
#                 wine, as without the other options: mingw-w64 has no sanitizer).
# BUILD_DIR names another tree. Other arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
optimised=0 sanitize=0 windows=1
while [ $# -gt 0 ]; do
  case "$1" in
    --optimised) optimised=1 ;;
    --sanitize) sanitize=1 ;;
    --no-windows) windows=0 ;;
    --no-fuzz) export CMAKE_ARGS="${CMAKE_ARGS:-} -DORVANE_FUZZ=OFF" ;;
    *) break ;;
  esac
  shift
done
tree=build
if [ $optimised = 1 ]; then
  tree=build-release
  export BUILD_TYPE=RelWithDebInfo
  export CMAKE_ARGS="${CMAKE_ARGS:-} -DORVANE_BUILD_BENCH=OFF"
fi
if [ $sanitize = 1 ]; then
  [ $optimised = 1 ] && tree=build-release-asan || tree=build-asan
  export CMAKE_ARGS="${CMAKE_ARGS:-} -DORVANE_SANITIZE=ON"
  supp="$PWD/scripts/sanitizer"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=0:abort_on_error=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$supp/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp}
fi
export BUILD_DIR=${BUILD_DIR:-$tree}
if [ $tree != build ]; then
  # The Windows part keeps its usual Debug tree whatever the options.
  export WINDOWS_BUILD_DIR=${WINDOWS_BUILD_DIR:-build/windows}
fi
./scripts/setup.sh
./scripts/build.sh
status=0
(cd "$BUILD_DIR" && ctest --output-on-failure -j "${JOBS:-$(nproc)}" "$@") || status=$?
if [ $windows = 1 ]; then
  [ $optimised = 1 ] && export BUILD_TYPE=Debug
  ./scripts/windows_test.sh || status=$?
fi
exit $status
