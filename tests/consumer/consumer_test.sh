#!/usr/bin/env bash
# Installs the client side from BUILD_DIR into a temporary prefix, builds the
# consumer program against it and runs it on a package that microres built.
# Usage: consumer_test.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/microres-consumer.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

cmake --install "$BUILD" --prefix "$WORK/prefix" --component devel >/dev/null
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$HERE" -B "$WORK/build" -G Ninja -DCMAKE_PREFIX_PATH="$WORK/prefix" "${launcher[@]}" >"$WORK/configure.log" ||
  { cat "$WORK/configure.log"; exit 1; }
cmake --build "$WORK/build" -j 2 >"$WORK/build.log" || { tail -n 60 "$WORK/build.log"; exit 1; }

"$BUILD/bin/microres" sample "$WORK/s" >/dev/null
(cd "$WORK/s" && XDG_CACHE_HOME="$WORK/cache" "$BUILD/bin/microres" build >/dev/null)
cd "$WORK/s/client"
out=$("$WORK/build/consumer" "$WORK/s/target/MiniVer.OrvoVer" orvo 'Data\Hat.wzl')
echo "$out"
[[ $out =~ ^[0-9]+\ images\ in\ [0-9]+\ parts\;\ image\ 0\ is\ [0-9]+x[0-9]+$ ]]
