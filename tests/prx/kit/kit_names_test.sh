#!/usr/bin/env bash
# add_console_module's NAME is the record's name as it is, whatever bytes it holds, or the
# configure refuses it saying why: no NAME ever becomes code in the module.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
project=$source/tests/prx/kit/named_module
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")

configure() {
  cmake -S "$project" -B "$work/named" -DConsoleModules_DIR="$build/kit" \
        -DCMAKE_CXX_COMPILER="$compiler" -DMODULE_NAME="$1"
}

# NAME, and the record's name as --inspect shows it, escaped.
accepted=(
  'X",0,1,0);int i=1;//'  'X",0,1,0);int i=1;//'
  'back\slash ${x} @y@'    'back\slash ${x} @y@'
  $'caf\xc3\xa9'           'caf\xC3\xA9'
  'OFF'                    'OFF'
  'exactly twenty-seven bytes!' 'exactly twenty-seven bytes!'
)
for ((i = 0; i < ${#accepted[@]}; i += 2)); do
  name=${accepted[i]} shown=${accepted[i + 1]}
  configure "$name" >/dev/null
  cmake --build "$work/named" --target named >/dev/null
  "$build/bin/plugin-host" --inspect "$work/named/bin/named.prx" > "$work/inspect.txt"
  if ! grep -qxF "name: $shown" "$work/inspect.txt"; then
    echo "NAME '$name' gave:" >&2
    cat "$work/inspect.txt" >&2
    exit 1
  fi
done

# NAME, and a part of the reason the configure gives for refusing it.
refused=(
  $'two\nlines'              'NAME holds a control character, byte 0x0a at position 4'
  $'\e[2Jclear'              'NAME holds a control character, byte 0x1b at position 1'
  ''                         'NAME is empty'
  'twenty-eight bytes, no more!' 'NAME is 28 bytes long; the record holds 27'
)
for ((i = 0; i < ${#refused[@]}; i += 2)); do
  name=${refused[i]} reason=${refused[i + 1]}
  rm -rf "$work/named"
  if configure "$name" >/dev/null 2>"$work/error.txt"; then
    echo "NAME '$name' was accepted" >&2
    exit 1
  fi
  # CMake wraps its messages: the reason is read with the lines joined.
  if ! tr '\n' ' ' < "$work/error.txt" | tr -s ' ' | grep -qF "$reason"; then
    echo "NAME '$name' was refused without saying: $reason" >&2
    cat "$work/error.txt" >&2
    exit 1
  fi
done
echo "every NAME became the record's name or was refused with the reason"
