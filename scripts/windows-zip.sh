#!/usr/bin/env bash
# Packs the Windows program: scripts/windows-zip.sh EXE ZIP [DLL_FOLDER...]
# The zip holds the program, every DLL it imports that Windows itself does not
# bring (found by following the imports, DLL by DLL, through the given folders
# and the cross compiler's own), and a short readme.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
EXE=$1
ZIP=$2
shift 2
TRIPLE=x86_64-w64-mingw32
SEARCH=("$@" "/usr/$TRIPLE/lib" "/usr/$TRIPLE/bin"
  "$(dirname "$($TRIPLE-g++-posix -print-libgcc-file-name)")")

imports() { "$TRIPLE-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
find_dll() {
  local name=$1 dir hit
  for dir in "${SEARCH[@]}"; do
    hit=$(find "$dir" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null || true)
    [ -n "$hit" ] && { echo "$hit"; return 0; }
  done
  return 1
}

STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
NAME=$(basename "$ZIP" .zip)
mkdir -p "$STAGE/$NAME"
cp "$EXE" "$STAGE/$NAME/"
# Imports not found in any folder are the system's own (KERNEL32.dll, ...).
queue=("$EXE")
# The window, when MICRORES_ZIP_WINDOW names microres-gui.exe and MICRORES_ZIP_QT
# the Qt that scripts/windows-qt.sh cross-built: the program, the plugins Qt
# loads at run time (platforms/, styles/), and a qt.conf that makes Qt look for
# them beside the program only.
if [ -n "${MICRORES_ZIP_WINDOW:-}" ]; then
  cp "$MICRORES_ZIP_WINDOW" "$STAGE/$NAME/"
  queue+=("$MICRORES_ZIP_WINDOW")
  SEARCH=("$MICRORES_ZIP_QT/bin" "${SEARCH[@]}")
  for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
    mkdir -p "$STAGE/$NAME/$(dirname "$plugin")"
    cp "$MICRORES_ZIP_QT/plugins/$plugin" "$STAGE/$NAME/$plugin"
    queue+=("$MICRORES_ZIP_QT/plugins/$plugin")
  done
  printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\n' >"$STAGE/$NAME/qt.conf"
fi
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  for dll in $(imports "$file"); do
    key=${dll,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    if path=$(find_dll "$dll"); then
      cp "$path" "$STAGE/$NAME/"
      queue+=("$path")
    fi
  done
done
VERSION=${NAME#microres-}
VERSION=${VERSION%-windows-x64}
sed "s/@VERSION@/$VERSION/" "$ROOT/scripts/windows-readme.txt" | sed 's/$/\r/' >"$STAGE/$NAME/readme.txt"
if [ -n "${MICRORES_ZIP_WINDOW:-}" ]; then
  sed 's/$/\r/' "$ROOT/scripts/windows-readme-window.txt" >>"$STAGE/$NAME/readme.txt"
fi
mkdir -p "$(dirname "$ZIP")"
rm -f "$ZIP"
ZIP_ABS=$(cd "$(dirname "$ZIP")" && pwd)/$(basename "$ZIP")
(cd "$STAGE" && zip -q -r -X "$ZIP_ABS" "$NAME")
echo "$ZIP_ABS: $(ls "$STAGE/$NAME" | tr '\n' ' ')" >&2
