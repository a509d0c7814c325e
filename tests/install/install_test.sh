#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed plugin-host from there: it must
# find its host library and its default modules, and have its manual page beside it.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
"$prefix/bin/plugin-host" --frames 2 --picture none > run.txt
grep -q 'tolvaric.prx: "Tolvaric PRX" 1.1 loaded' run.txt
grep -q 'quorrant.prx: "Quorrant" 1.1 loaded' run.txt
if command -v help2man >/dev/null; then
  test -s "$prefix/share/man/man1/plugin-host.1"
fi
echo "installed plugin-host runs from $prefix"
