#!/usr/bin/env bash
# Whole-process comparison on the large sample client (about 1 GiB), in one run:
#   the full build with --jobs 1 and with every core, the no-change rebuild and
#   the peak resident memory of each, the rebuild after one map changed, beside
#   md5sum over every listed file, pigz -9 -z -p 2 over the maps, sounds and other
#   files (zlib at level 9 on two cores) and cp of the libraries.
# The full builds start without remembered source MD5s (the cache folder is
# emptied before each); the rebuilds take them from the record.
# Goals: full build <= 1.0x (md5sum + pigz + cp); --jobs 2 <= 0.55x --jobs 1;
# no-change rebuild <= 0.1x md5sum; a rebuild after one map changed costs the
# no-change rebuild plus that map's md5sum and pigz -p 1; peak memory < 300 MiB.
# Usage: bench/full_build.sh [WORK_DIR]   (MICRORES=path overrides the program)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${MICRORES:-"$ROOT/build/bin/microres"}
WORK=${1:-$(mktemp -d /tmp/microres-bench.XXXXXX)}
CORES=$(nproc)
command -v pigz >/dev/null || { echo "pigz is needed (apt-get install pigz)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 2; }

rm -rf "$WORK"
export XDG_CACHE_HOME="$WORK/cache"
"$BIN" sample "$WORK" --size large >/dev/null
cd "$WORK"

# measure NAME COMMAND...: runs the command with its output dropped; sets
# SECONDS_<NAME> (wall) and RSS_<NAME> (peak resident KiB).
measure() {
  local name=$1; shift
  /usr/bin/time -f '%e %M' -o "$WORK/.time" "$@" >/dev/null 2>&1
  read -r secs rss <"$WORK/.time"
  printf -v "SECONDS_$name" '%s' "$secs"
  printf -v "RSS_$name" '%s' "$rss"
}
pigz_each() { for f in "$@"; do pigz -9 -z -p 2 -c "$f" >/dev/null; done; }
export -f pigz_each

mapfile -t all < <(find client -type f | sort)
mapfile -t libs < <(find client/Data -type f -iregex '.*\.\(wzl\|wzx\|data\)' | sort)
mapfile -t compressed < <(find client -type f ! -iregex '.*\.\(wzl\|wzx\|data\)' | sort)
client_bytes=$(cat "${all[@]}" | wc -c)
compressed_bytes=$(cat "${compressed[@]}" | wc -c)
sync

rm -rf "$XDG_CACHE_HOME"
measure build1 "$BIN" build --jobs 1
rm -rf target "$XDG_CACHE_HOME"
measure buildN "$BIN" build --jobs "$CORES"
measure rebuild "$BIN" build
mapfile -t maps < <(find client/Map -type f -iname '*.map' | sort)
map=${maps[0]}
map_bytes=$(stat -c %s "$map")
printf 'x' | dd of="$map" bs=1 seek=$((map_bytes / 2)) conv=notrunc status=none  # same size, new bytes
measure rebuild_map "$BIN" build
measure md5_map md5sum "$map"
measure pigz_map pigz -9 -z -p 1 -c "$map"  # one file is deflated by one worker
measure md5 md5sum "${all[@]}"
measure pigz bash -c 'pigz_each "$@"' _ "${compressed[@]}"
rm -rf "$WORK/copy" && mkdir "$WORK/copy"
measure cp cp "${libs[@]}" "$WORK/copy/"
rm -rf "$WORK/copy"
parts=$(find target -type f -regextype posix-extended -iregex '.*\.(wzl|data)[0-9]+' | wc -l)
target_bytes=$(du -sb target | cut -f1)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
reference=$(awk -v a="$SECONDS_md5" -v b="$SECONDS_pigz" -v c="$SECONDS_cp" 'BEGIN{printf "%.2f", a+b+c}')
printf '%-48s %s\n' "large sample client" "$((client_bytes / 1048576)) MiB in ${#all[@]} files"
printf '%-48s %s\n' "target" "$((target_bytes / 1048576)) MiB, $parts part files"
printf '%-48s %8s s  %6s MiB peak\n' "microres build --jobs 1 (full)" "$SECONDS_build1" "$((RSS_build1 / 1024))"
printf '%-48s %8s s  %6s MiB peak\n' "microres build --jobs $CORES (full)" "$SECONDS_buildN" "$((RSS_buildN / 1024))"
printf '%-48s %8s s  %6s MiB peak\n' "microres build (no change)" "$SECONDS_rebuild" "$((RSS_rebuild / 1024))"
printf '%-48s %8s s\n' "microres build (one map of $((map_bytes / 1024)) KiB changed)" "$SECONDS_rebuild_map"
printf '%-48s %8s s\n' "no-change rebuild + md5sum + pigz -p 1 of that map" "$(awk -v a="$SECONDS_md5_map" -v b="$SECONDS_pigz_map" -v c="$SECONDS_rebuild" 'BEGIN{printf "%.2f", a+b+c}')"
printf '%-48s %8s s\n' "md5sum over the client files" "$SECONDS_md5"
printf '%-48s %8s s\n' "pigz -9 -z -p 2 over the others ($((compressed_bytes / 1048576)) MiB)" "$SECONDS_pigz"
printf '%-48s %8s s\n' "cp of the libraries" "$SECONDS_cp"
printf '%-48s %8s s\n' "md5sum + pigz + cp" "$reference"
printf '%-48s %8s   (goal <= 1.00)\n' "full build --jobs $CORES / (md5sum + pigz + cp)" "$(ratio "$SECONDS_buildN" "$reference")"
printf '%-48s %8s   (goal <= 0.55 on 2 cores)\n' "full build --jobs $CORES / --jobs 1" "$(ratio "$SECONDS_buildN" "$SECONDS_build1")"
printf '%-48s %8s   (goal <= 0.10)\n' "no-change rebuild / md5sum" "$(ratio "$SECONDS_rebuild" "$SECONDS_md5")"
