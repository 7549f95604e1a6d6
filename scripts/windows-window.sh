#!/usr/bin/env bash
# Runs the window of the Windows zip under wine on a virtual X display:
#   scripts/windows-window.sh ZIP [PICTURE_DIR]
# The zip is unpacked into an empty folder. Its microres.exe writes the sample
# client; microres-gui.exe is started in the sample's folder and its
# "构建所有文件" button clicked. The build must write a target that
# microres.exe verify accepts, within MICRORES_WINDOW_TIMEOUT seconds (default
# 300). With PICTURE_DIR the finished window is saved there as
# windows-main-window.png.
# WINEPREFIX is used when set (dev.sh sets it); otherwise a prefix of its own
# is made in the scratch folder, so no other wine session is disturbed.
set -euo pipefail
ZIP=$(realpath "$1")
OUT=${2:+$(mkdir -p "$2" && cd "$2" && pwd)}
TIMEOUT=${MICRORES_WINDOW_TIMEOUT:-300}
# The window's width without its frame, and its main button's centre measured
# from the left and from the bottom of the client area.
CLIENT_WIDTH=753
BUTTON_X=670
BUTTON_FROM_BOTTOM=20

WORK=$(mktemp -d "${TMPDIR:-/tmp}/microres-window-XXXXXX")
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
export WINEPREFIX=${WINEPREFIX:-$WORK/wine}
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "windows-window: $*" >&2; exit 1; }

unzip -q "$ZIP" -d "$WORK/unzipped"
APP=$(find "$WORK/unzipped" -mindepth 1 -maxdepth 1 -type d)
[ -f "$APP/microres-gui.exe" ] || fail "the zip holds no microres-gui.exe"

Xvfb -displayfd 3 -screen 0 1024x800x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
pids+=($!)
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.2; done
[ -s "$WORK/display" ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
export DISPLAY=:$(cat "$WORK/display")
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1

mkdir "$WORK/sample"
cd "$WORK/sample"
wine "$APP/microres.exe" sample . >/dev/null
microres() { wine "$APP/microres.exe" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }
microres verify >/dev/null 2>&1 && fail "the sample's target exists before the build"

start=$SECONDS
wine "$APP/microres-gui.exe" >"$WORK/window.log" 2>&1 &
pids+=($!)
wid=$(timeout 120 xdotool search --sync --onlyvisible --name '微端资源构建器' | head -n 1) ||
  fail "the window did not open: $(cat "$WORK/window.log")"
echo "windows-window: the window opened after $((SECONDS - start)) s" >&2
sleep 2
eval "$(xdotool getwindowgeometry --shell "$wid")"
border=$(((WIDTH - CLIENT_WIDTH) / 2))
xdotool mousemove $((X + border + BUTTON_X)) $((Y + HEIGHT - border - BUTTON_FROM_BOTTOM)) click 1

start=$SECONDS
until microres verify >"$WORK/verify.log"; do
  [ $((SECONDS - start)) -lt "$TIMEOUT" ] || fail "no complete target after $TIMEOUT s: $(tail -n 5 "$WORK/verify.log")"
  sleep 3
done
echo "windows-window: the window built the sample; verify: $(tail -n 1 "$WORK/verify.log")" >&2
sleep 2
if [ -n "$OUT" ]; then
  xwd -silent -id "$wid" | xwdtopnm 2>/dev/null | pnmtopng >"$OUT/windows-main-window.png"
  echo "windows-window: picture written: $OUT/windows-main-window.png" >&2
fi
xdotool key --window "$wid" alt+F4 || true
for _ in $(seq 20); do kill -0 "${pids[1]}" 2>/dev/null || break; sleep 0.5; done
