#!/usr/bin/env bash
# Creates, once, the headless 64-bit wine prefix the Windows tests run in, and prints its
# path. It lives outside the build tree so a fresh build does not pay the ~30 s boot again.
set -euo pipefail
PREFIX=${ORVANE_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/orvaneim/wine64}
export WINEPREFIX=$PREFIX WINEARCH=win64 WINEDEBUG=-all
if [ ! -f "$PREFIX/.orvane-ready" ]; then
  mkdir -p "$PREFIX"
  # No Mono or Gecko: the tests need neither, and their installers would ask for a display.
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
  # The null graphics driver lets hidden top-level windows exist without X; a crashing
  # program ends at once instead of waiting on a debugger or a dialog.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1
  wineserver -w
  touch "$PREFIX/.orvane-ready"
fi
echo "$PREFIX"
