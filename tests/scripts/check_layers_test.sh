#!/usr/bin/env bash
# The layering check against small trees: it passes on includes that go down and fails,
# naming the file and the include, on each kind that goes up. Then the real tree holds.
set -uo pipefail
repo=$1
check=$repo/scripts/check_layers.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# The system interpreter when there is one: a version manager's shim costs seconds a start.
python=$(command -v /usr/bin/python3 || command -v python3)

# make_tree <file under src> <include>: a tree of one file besides a lawful base.
make_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/scripts"
  for f in core/a/x.h domain/chat/m.h data/local/s.h features/chat/r.h shell/s.h app/composition/p.h app/root.cpp; do
    mkdir -p "$work/tree/src/$(dirname "$f")"
    : > "$work/tree/src/$f"
  done
  printf '#include "core/a/x.h"\n#include "domain/chat/m.h"\n' > "$work/tree/src/data/local/s.h"
  printf '#include "shell/s.h"\n#include "features/chat/r.h"\n' > "$work/tree/src/app/root.cpp"
  printf '#include "app/composition/p.h"\n' > "$work/tree/src/shell/s.h"
  if [ -n "${1:-}" ]; then
    mkdir -p "$work/tree/src/$(dirname "$1")"
    printf '#include <QString>\n#include "%s"\n' "$2" >> "$work/tree/src/$1"
  fi
}

expect() {  # expect <pass|fail> <what> [file include]
  local want=$1 what=$2
  shift 2
  make_tree "$@"
  out=$("$python" "$check" --root "$work/tree")
  rc=$?
  if [ "$want" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL: $what should pass: $out"; failures=$((failures + 1))
  elif [ "$want" = fail ] && { [ $rc -eq 0 ] || ! grep -qF "src/$1:2" <<<"$out" || ! grep -qF "\"$2\"" <<<"$out"; }; then
    echo "FAIL: $what should fail naming src/$1:2 and \"$2\": $out"; failures=$((failures + 1))
  fi
}

expect pass "a lawful tree"
expect pass "a feature reading the records and the data" features/chat/r.h data/local/s.h
expect pass "a feature reading the providers' declarations" features/chat/w.cpp features/providers/p.h
expect fail "core reaching the records" core/a/x.h domain/chat/m.h
expect fail "core reaching the data" core/a/y.cpp data/local/s.h
expect fail "the records reaching the data" domain/chat/m.h data/local/s.h
expect fail "the records reaching a feature" domain/chat/n.cpp features/chat/r.h
expect fail "the data reaching a feature" data/local/t.cpp features/chat/r.h
expect fail "the data reaching the shell" data/remote/c.h shell/s.h
expect fail "the data reaching the app" data/local/u.cpp app/composition/p.h
expect fail "a feature reaching the shell" features/chat/r.h shell/s.h
expect fail "a feature reaching the app" features/chat/v.cpp app/composition/p.h
expect fail "the shell reaching the app beyond its providers" shell/t.cpp app/root.cpp

"$python" "$check" --root "$repo" || failures=$((failures + 1))
[ $failures -eq 0 ] && echo "all layering cases hold"
exit $((failures > 0))
