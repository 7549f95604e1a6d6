#!/usr/bin/env bash
# Whole-process comparison on the large sample client (about 1 GiB), in one run:
#   the full build, the no-change rebuild and verify of microres, beside
#   md5sum over the same client files (what a rebuild must at least read) and
#   pigz -9 -z -p 2 over the map and sound files (zlib at level 9 on both cores).
# Usage: bench/full_build.sh [WORK_DIR]   (MICRORES=path overrides the program)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${MICRORES:-"$ROOT/build/bin/microres"}
WORK=${1:-$(mktemp -d /tmp/microres-bench.XXXXXX)}
command -v pigz >/dev/null || { echo "pigz is needed (apt-get install pigz)" >&2; exit 2; }

rm -rf "$WORK"
"$BIN" sample "$WORK" --size large >/dev/null
cd "$WORK"

# seconds COMMAND...: runs the command with its output dropped and prints the wall time.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN{printf "%.2f", e-s}'
}
pigz_each() { for f in "$@"; do pigz -9 -z -p 2 -c "$f" >/dev/null; done; }

mapfile -t all < <(find client -type f | sort)
mapfile -t mapsound < <(find client -type f -iregex '.*\.\(map\|wav\|mp3\|ogg\)' | sort)
client_bytes=$(cat "${all[@]}" | wc -c)
mapsound_bytes=$(cat "${mapsound[@]}" | wc -c)
sync

build=$(seconds "$BIN" build)
rebuild=$(seconds "$BIN" build)
verify=$(seconds "$BIN" verify)
md5=$(seconds md5sum "${all[@]}")
pigz=$(seconds pigz_each "${mapsound[@]}")
parts=$(find target -type f -regextype posix-extended -iregex '.*\.(wzl|data)[0-9]+' | wc -l)
target_bytes=$(du -sb target | cut -f1)

printf '%-44s %10s\n' "large sample client" "$((client_bytes / 1048576)) MiB in ${#all[@]} files"
printf '%-44s %10s\n' "target" "$((target_bytes / 1048576)) MiB, $parts part files"
printf '%-44s %8s s\n' "microres build (full)" "$build"
printf '%-44s %8s s\n' "microres build (no change)" "$rebuild"
printf '%-44s %8s s\n' "microres verify" "$verify"
printf '%-44s %8s s\n' "md5sum over the client files" "$md5"
printf '%-44s %8s s\n' "pigz -9 -z -p 2 over map+sound ($((mapsound_bytes / 1048576)) MiB)" "$pigz"
