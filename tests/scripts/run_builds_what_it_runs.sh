#!/usr/bin/env bash
# scripts/run.sh must build the host, the application library and the development server
# only: on a fresh machine the first window then waits for that build alone, not the tests'.
# cmake and the client are stand-ins that record what they are asked; setup finds everything
# installed on a machine that has already built the project.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/stubs" "$work/build/bin"
touch "$work/build/build.ninja"
cat > "$work/stubs/cmake" <<STUB
#!/usr/bin/env bash
echo "\$*" >> "$work/cmake.log"
STUB
cat > "$work/build/bin/OrvaneIM" <<STUB
#!/usr/bin/env bash
echo started >> "$work/client.log"
STUB
chmod +x "$work/stubs/cmake" "$work/build/bin/OrvaneIM"

PATH="$work/stubs:$PATH" BUILD_DIR="$work/build" "$source_dir/scripts/run.sh" > "$work/out.log" 2>&1 || {
  cat "$work/out.log"
  exit 1
}
build_line=$(grep -- '--build' "$work/cmake.log" || true)
expected="--target OrvaneIM --target app --target orvane-devserver"
if [[ "$build_line" != *"$expected" ]]; then
  echo "run.sh built: '$build_line'; expected only: $expected"
  exit 1
fi
grep -q started "$work/client.log" || { echo "the client was not started"; exit 1; }
echo "run.sh builds: $build_line"
