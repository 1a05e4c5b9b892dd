#!/usr/bin/env bash
# Installs what the build and the tests need, and only what is missing. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git python3
  qt6-base-dev qt6-websockets-dev qt6-httpserver-dev qt6-multimedia-dev qcoro-qt6-dev libgl-dev qt6-translations-l10n
  nlohmann-json3-dev libssl-dev zlib1g-dev libsqlite3-dev
  libzxing-dev libqrencode-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine64 wine
  xvfb openbox
  fonts-noto-cjk fonts-noto-color-emoji
)
# npm comes from Debian only where the machine has none of its own.
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Asset packages from npm (the Lucide icon font), pinned in third_party/npm/package.json.
if [ -f third_party/npm/package.json ]; then
  if [ ! -d third_party/npm/node_modules ] || [ third_party/npm/package.json -nt third_party/npm/node_modules ]; then
    echo "setup: installing npm asset packages"
    (cd third_party/npm && npm install --no-audit --no-fund --loglevel=error && touch node_modules)
  fi
fi
