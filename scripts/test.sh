#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; failures are shown in full.
#   --sanitize   builds into build-asan/ (BUILD_DIR to change it) with AddressSanitizer and
#                UndefinedBehaviorSanitizer and runs the suite there; leaks fail it, except
#                Qt's own at exit (scripts/sanitizer/lsan.supp). The Windows part runs as
#                without the option, in build/windows.
# Other arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--sanitize" ]; then
  shift
  export BUILD_DIR=${BUILD_DIR:-build-asan}
  export CMAKE_ARGS="${CMAKE_ARGS:-} -DORVANE_SANITIZE=ON"
  supp="$PWD/scripts/sanitizer"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=0:abort_on_error=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$supp/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp}
  # The Windows part takes no sanitizer (mingw-w64 has none): it keeps its usual tree.
  export WINDOWS_BUILD_DIR=${WINDOWS_BUILD_DIR:-build/windows}
fi
./scripts/setup.sh
./scripts/build.sh
status=0
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j "${JOBS:-$(nproc)}" "$@") || status=$?
# The Windows units and host, built with mingw-w64 and run under wine.
./scripts/windows_test.sh || status=$?
exit $status
