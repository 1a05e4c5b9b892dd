#!/usr/bin/env bash
# Installs what is missing, builds what it runs (the host, the application library and the
# development server, not the tests), starts the development server and the client pointed
# at it. The server keeps its state in $BUILD_DIR/devserver-data (ORVANE_DEVSERVER_DATA_DIR to
# move it; delete the folder to start again from the demo data).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh OrvaneIM app orvane-devserver
BUILD_DIR=${BUILD_DIR:-build}
PORT=${ORVANE_DEV_PORT:-18080}
DATA_DIR=${ORVANE_DEVSERVER_DATA_DIR:-$BUILD_DIR/devserver-data}
DEVSERVER="$BUILD_DIR/tools/devserver/orvane-devserver"
if [ -x "$DEVSERVER" ]; then
  "$DEVSERVER" --port "$PORT" --data-dir "$DATA_DIR" &
  DEV_PID=$!
  trap 'kill $DEV_PID 2>/dev/null || true' EXIT
  export ORVANE_API_BASE_URL="http://127.0.0.1:$PORT/im"
  export ORVANE_WS_URL="ws://127.0.0.1:$((PORT + 1))/ws/chat"
  sleep 0.5
fi
"$BUILD_DIR/bin/OrvaneIM" "$@"
