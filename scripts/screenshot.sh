#!/usr/bin/env bash
# Pictures of the builder window for the docs: a sample client is written, the
# window builds it on Qt's offscreen platform, and the window and the merge
# dialog are saved as PNG files.
#   scripts/screenshot.sh [OUTDIR]     (default: docs/)
# MICRORES_BIN names the folder of the programs (default: build/bin).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$(cd "${MICRORES_BIN:-"$ROOT/build/bin"}" && pwd)
OUT=$(mkdir -p "${1:-"$ROOT/docs"}" && cd "${1:-"$ROOT/docs"}" && pwd)

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BIN/microres" sample "$WORK" >/dev/null
cd "$WORK"
QT_QPA_PLATFORM=offscreen "$BIN/microres-gui-screenshot" "$OUT" 2> >(grep -v -e propagateSizeHints -e 'support raise' -e XDG_RUNTIME_DIR >&2)
echo "Pictures written: $OUT/main-window.png $OUT/merge-dialog.png"
