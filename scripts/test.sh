#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; failures are shown in full.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
status=0
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j "${JOBS:-$(nproc)}" "$@") || status=$?
# The Windows units and host, built with mingw-w64 and run under wine.
./scripts/windows_test.sh || status=$?
exit $status
