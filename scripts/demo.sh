#!/usr/bin/env bash
# The main job on the built-in sample: write a sample client, build it, check
# the result, and print the build log with a short summary.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/build/bin/microres"
OUT=${1:-"$ROOT/demo-out"}

rm -rf "$OUT"
"$BIN" sample "$OUT"
cd "$OUT"
start=$(date +%s.%N)
"$BIN" build
end=$(date +%s.%N)
if "$BIN" --help | grep -q "^  verify"; then "$BIN" verify; fi

files=$(find client -type f | wc -l)
parts=$(find target -type f -regextype posix-extended -iregex '.*\.(wzl|data)[0-9]+' | wc -l)
bytes_in=$(du -sb client | cut -f1)
bytes_out=$(du -sb target | cut -f1)
echo
echo "Summary: $files client files, $parts part files, $bytes_in bytes in, $bytes_out bytes out," \
  "$(awk -v s="$start" -v e="$end" 'BEGIN{printf "%.2f", e-s}') s for the build"
echo "Sample client: $OUT/client   target: $OUT/target"
