#!/usr/bin/env bash
# The HUD example built as an author builds a plug-in: against the kit installed into a fresh
# prefix, in a build type of its own, and against the kit in the build tree. Its console module
# runs beside tolvaric and matches its baseline; so does its native twin.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
example=$source/examples/hud
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")

cmake --install "$build" --prefix "$work/prefix" >/dev/null
# Debug: the console code and its library are optimised whatever the author's build type.
cmake -S "$example" -B "$work/hud" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$work/hud" >/dev/null
bin=$work/hud/bin
test -s "$bin/hud.prx"
test -s "$bin/hud.so"
mipsel-linux-gnu-readelf -S "$bin/debug/hud.elf" > "$work/sections.txt"
grep -q '\.debug_info' "$work/sections.txt"

# Runs the installed plugin-host with tolvaric and the given HUD module on a fresh stick.
run_beside_tolvaric() {
  local module=$1 name=$2
  mkdir "$work/stick-$name"
  "$work/prefix/bin/plugin-host" --stick "$work/stick-$name" --plugin tolvaric.prx \
    --plugin "$module" --input "$example/input.txt" --frames 60 \
    --capture "$work/caps-$name" --at 15,35,55 --expect "$example/baseline" --screen-text \
    > "$work/$name.txt"
  grep -q '^0 of 3 capture(s) differ' "$work/$name.txt"
  grep -q '"HUD" 1.0 loaded' "$work/$name.txt"
  # The HUD's yellow row is read back like tolvaric's white one.
  grep -q '^frame 15 row 33: HUD held: Up Cross$' "$work/$name.txt"
  grep -q '^frame 55 row 1: Code: 0000$' "$work/$name.txt"
  # Select was pressed twice: shown again.
  test "$(cat "$work/stick-$name/hud.txt")" = shown
}
run_beside_tolvaric "$bin/hud.prx" console
run_beside_tolvaric "$bin/hud.so" native

# The kit in the build tree gives the same console module.
cmake -S "$example" -B "$work/hud-tree" -DConsoleModules_DIR="$build/kit" \
      -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$work/hud-tree" --target hud >/dev/null
cmp "$bin/hud.prx" "$work/hud-tree/bin/hud.prx"
echo "the HUD example builds against the kit and runs beside tolvaric"
