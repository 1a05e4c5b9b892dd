#!/bin/sh
# Runs a Windows program under wine (the cross-compiling emulator of the Windows build).
# The program's output goes through a file: the helper processes wine starts on first use
# (services, the desktop's explorer) outlive the program and would otherwise hold ctest's
# output pipe open until the test times out.
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
out=$(mktemp)
"$WINE" "$@" </dev/null >"$out" 2>&1
rc=$?
cat "$out"
rm -f "$out"
exit $rc
