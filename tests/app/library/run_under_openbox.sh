#!/bin/sh
# Runs a program on the current X display under openbox: a window manager that keeps windows
# within their size hints, as Windows keeps its windows within their sizing limits.
ready=$(mktemp -u)
openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
wm=$!
tries=0
while [ ! -e "$ready" ] && [ $tries -lt 400 ]; do
  sleep 0.05
  tries=$((tries + 1))
done
if [ ! -e "$ready" ]; then
  echo "openbox did not start" >&2
  kill $wm 2>/dev/null
  exit 1
fi
"$@"
rc=$?
kill $wm 2>/dev/null
wait $wm 2>/dev/null
rm -f "$ready"
exit $rc
