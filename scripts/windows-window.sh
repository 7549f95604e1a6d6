#!/usr/bin/env bash
# Runs the window of the Windows zip under wine on a virtual X display:
#   scripts/windows-window.sh ZIP [PICTURE_DIR]
# The zip is unpacked into an empty folder. Its microres.exe writes the sample
# client; microres-gui.exe is started in the sample's folder and must show the
# sample's settings. Then, driven with xdotool:
# - "构建所有文件" is clicked; the build must end with its message box
#   ("处理完成 : " and the duration, read through the clipboard) and a target
#   that microres.exe verify accepts;
# - the box is closed and the window pictured (windows-main-window.png);
# - 菜单 → 合并分解的文件 opens the merge dialog, which is filled with the part
#   folder of one library and an output folder, pictured
#   (windows-merge-dialog.png), and its button merges the library: the merged
#   library must hold the source's images; the dialog is then closed;
# - the window is closed and must end, saving Config.xml.
# A picture with an area that nothing painted fails the run; pictures are
# kept only with PICTURE_DIR. Every wait has a timeout; the
# build's is MICRORES_WINDOW_TIMEOUT seconds (default 300). On a failure the
# screen is saved as ${TMPDIR:-/tmp}/microres-window-failure.png.
#
# Runs under a zh_CN.UTF-8 locale (Windows as Chinese Simplified), as
# ./dev.sh windows --window sets it. WINEPREFIX is used when set (dev.sh sets
# it); otherwise a prefix of its own is made in the scratch folder and its
# wineserver stopped at the end, so no other wine session is disturbed.
set -euo pipefail
ZIP=$(realpath "$1")
OUT=${2:+$(mkdir -p "$2" && cd "$2" && pwd)}
TIMEOUT=${MICRORES_WINDOW_TIMEOUT:-300}
FAILURE_PICTURE=${TMPDIR:-/tmp}/microres-window-failure.png
# Places in the window's client area (the window has no frame on a display
# without a window manager), from its design: the first list row, the client
# folder field, the menu's title; the main button measured from the bottom.
CLIENT_WIDTH=753
LIST_ROW=(60 160)
CLIENT_FIELD=(300 45)
MENU_TITLE=(20 9)
BUTTON_X=670
BUTTON_FROM_BOTTOM=20
# The merge dialog's client area and places in it: its two folder fields and
# its button. Wine draws the frame of this tool window itself.
DIALOG_SIZE=(441 106)
DIR_FIELD=(200 18)
OUT_FIELD=(200 45)
SAVE_BUTTON=(229 74)
# The library whose part folder the dialog merges.
LIBRARY=Effect

WORK=$(mktemp -d "${TMPDIR:-/tmp}/microres-window-XXXXXX")
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
OWN_PREFIX=0
[ -n "${WINEPREFIX:-}" ] || { export WINEPREFIX=$WORK/wine; OWN_PREFIX=1; }
pids=()
window_pid=
cleanup() {
  local p
  if [ -n "$window_pid" ]; then
    wine taskkill /f /im microres-gui.exe >/dev/null 2>&1
    kill "$window_pid" 2>/dev/null
  fi
  [ $OWN_PREFIX -eq 1 ] && wineserver -k 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
log() { echo "windows-window: $*" >&2; }
fail() {
  if [ -n "${DISPLAY:-}" ] && xwd -silent -root 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$FAILURE_PICTURE" 2>/dev/null; then
    log "the screen at the failure: $FAILURE_PICTURE"
  fi
  log "FAILED: $*"
  exit 1
}
# xdotool, its complaints about the display kept apart.
xdo() { xdotool "$@" 2>>"$WORK/xdotool.log"; }

# wait_until SECONDS COMMAND...: runs COMMAND every half second until it
# succeeds; false when it has not after SECONDS.
wait_until() {
  local seconds=$1 start=$SECONDS
  shift
  until "$@"; do
    [ $((SECONDS - start)) -lt "$seconds" ] || return 1
    sleep 0.5
  done
}
# find_window PATTERN [SECONDS]: the first shown window whose title matches
# PATTERN, waited for up to SECONDS (default 60); nothing when none came.
find_window() {
  local seconds=${2:-60} start=$SECONDS id
  while :; do
    id=$(xdotool search --onlyvisible --name "$1" 2>>"$WORK/xdotool.log" | head -n 1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ $((SECONDS - start)) -lt "$seconds" ] || return 0
    sleep 0.5
  done
}
shown() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
hidden() { ! shown "$1"; }
ended() { ! kill -0 "$window_pid" 2>/dev/null; }

# origin WINDOW CLIENT_WIDTH CLIENT_HEIGHT: OX and OY become the screen place
# of the window's client area (a frame has equal borders left, right and
# below, and the caption above).
origin() {
  local X Y WIDTH HEIGHT SCREEN WINDOW border
  eval "$(xdo getwindowgeometry --shell "$1")" && [ -n "${WIDTH:-}" ] || fail "window $1 has gone"
  border=$(((WIDTH - $2) / 2))
  OX=$((X + border))
  OY=$((Y + HEIGHT - border - $3))
}
click() { xdo mousemove "$1" "$2" click 1; }
# The pointer leaves the windows, so that nothing is pictured under it.
pointer_away() { xdo mousemove 1020 795; }
# The longest run of black pixels in one row of a PNG picture: an area that
# nothing painted is black, text never makes long runs.
longest_black_run() {
  pngtopnm "$1" | pnmtopnm -plain | awk '
    { for (i = 1; i <= NF; i++) v[n++] = $i }
    END {
      w = v[1]; p = 0; best = 0
      for (k = 4; k + 2 < n; k += 3) {
        if (p++ % w == 0) run = 0
        if (v[k] == 0 && v[k + 1] == 0 && v[k + 2] == 0) { if (++run > best) best = run } else run = 0
      }
      print best
    }'
}
# picture WINDOW NAME: the window as NAME, checked for unpainted areas, and
# copied into PICTURE_DIR when one was given.
picture() {
  local file="$WORK/$2" run
  xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmtopng >"$file" || fail "cannot picture the window as $2"
  run=$(longest_black_run "$file")
  [ "$run" -lt 32 ] || fail "$2 has an unpainted (black) area, $run pixels wide"
  [ -z "$OUT" ] && return 0
  cp "$file" "$OUT/$2"
  log "picture written: $OUT/$2"
}
clipboard() { xclip -o -selection clipboard 2>/dev/null | tr -d '\r'; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
clipboard_has_line() { clipboard | grep -qx -- "$1"; }

# Chinese Windows brings Tahoma, the window's font, and a Chinese font for
# dialogs ("MS Shell Dlg", which it maps to SimSun). A fresh wine prefix has
# neither, and the font Qt falls back to there has glyph boxes so tall that
# edit fields show no text. The prefix gets wine's own Tahoma, and the dialog
# font is mapped to WenQuanYi Micro Hei, whose family wine names in Chinese.
prepare_fonts() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" f reg="$WORK/fonts.reg"
  mkdir -p "$fonts"
  for f in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
    /usr/share/fonts/truetype/wqy/wqy-microhei.ttc; do
    [ -f "$f" ] || fail "$f is missing (Debian packages fonts-wine and fonts-wqy-microhei)"
  done
  cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/"
  { printf '\xff\xfe'
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
      '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]' \
      '"MS Shell Dlg"="文泉驿微米黑"' | iconv -f UTF-8 -t UTF-16LE
  } >"$reg"
  wine reg import "$(winepath -w "$reg")" >/dev/null 2>&1 || fail "cannot set the dialog font in $WINEPREFIX"
}

[[ "${LC_ALL:-${LANG:-}}" == zh_CN* ]] && [ "$(locale charmap 2>/dev/null)" = UTF-8 ] ||
  fail "run under the zh_CN.UTF-8 locale, as ./dev.sh windows --window does"
for tool in xdotool xclip xwd xwdtopnm Xvfb; do
  command -v "$tool" >/dev/null || fail "$tool is missing (./dev.sh windows --window installs it)"
done
unzip -q "$ZIP" -d "$WORK/unzipped"
APP=$(find "$WORK/unzipped" -mindepth 1 -maxdepth 1 -type d)
[ -f "$APP/microres-gui.exe" ] || fail "the zip holds no microres-gui.exe"

Xvfb -displayfd 3 -screen 0 1024x800x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
pids+=($!)
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.2; done
[ -s "$WORK/display" ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
export DISPLAY=:$(cat "$WORK/display")
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
prepare_fonts

mkdir "$WORK/sample"
cd "$WORK/sample"
microres() { wine "$APP/microres.exe" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }
sample=$(microres sample .) || fail "microres.exe sample: $sample"
client=$(sed -n 's/^Sample client written to \(.*\) ([0-9]* files)$/\1/p' <<<"$sample")
here=$(sed -n 's/^Settings written to .*; run microres build in \(.*\)$/\1/p' <<<"$sample")
[ -n "$client" ] && [ -n "$here" ] || fail "microres.exe sample printed no folders: $sample"
microres verify >/dev/null 2>&1 && fail "the sample's target exists before the build"
config_time=$(stat -c %Y Config.xml)

start=$SECONDS
wine "$APP/microres-gui.exe" >"$WORK/window.log" 2>&1 &
window_pid=$!
wid=$(find_window '^Orvo游戏引擎微端资源构建器-版本: 2022\.05\.08$')
[ -n "$wid" ] || fail "no window with the version title opened: $(cat "$WORK/window.log")"
log "the window opened after $((SECONDS - start)) s"
eval "$(xdo getwindowgeometry --shell "$wid")" && [ -n "${WIDTH:-}" ] || fail "the window has gone"
[ "$WIDTH" -eq "$CLIENT_WIDTH" ] || fail "the window is $WIDTH pixels wide, not $CLIENT_WIDTH: a frame or another size would make the clicks miss"
WX=$X WY=$Y WH=$HEIGHT

# The client folder field shows the sample's setting.
click $((WX + CLIENT_FIELD[0])) $((WY + CLIENT_FIELD[1]))
xdo key ctrl+a ctrl+c
wait_until 10 clipboard_is "$client" ||
  fail "the client folder field should show \"$client\"; copied from it: \"$(clipboard)\""
log "the client folder field shows $client"

click $((WX + BUTTON_X)) $((WY + WH - BUTTON_FROM_BOTTOM))
start=$SECONDS
box=$(find_window '^microres-gui$' "$TIMEOUT")
[ -n "$box" ] || fail "no message box within $TIMEOUT s of the build's start"
log "the build ended after $((SECONDS - start)) s with a message box titled \"$(xdo getwindowname "$box")\""
microres verify >"$WORK/verify.log" || fail "verify after the build: $(tail -n 5 "$WORK/verify.log")"
log "verify: $(tail -n 1 "$WORK/verify.log")"
# Qt's message box copies its title, text and buttons with Ctrl+C.
xdo key --window "$box" ctrl+c
wait_until 10 clipboard_has_line '处理完成 : .*[0-9].*' ||
  fail "the message box should tell the build's duration; copied from it: $(clipboard)"
log "the message box says: $(clipboard | grep -x -- '处理完成 : .*')"
xdo key --window "$box" Return
wait_until 10 hidden "$box" || fail "the message box did not close on Return"
# Without a window manager wine leaves the box's X window under the main one,
# whose part below the box then stays unpainted (black): the box is closed
# before the main window is pictured, and each window is pictured by itself.

click $((WX + LIST_ROW[0])) $((WY + LIST_ROW[1]))
pointer_away
sleep 1
picture "$wid" windows-main-window.png

# The merge dialog, from the menu.
click $((WX + MENU_TITLE[0])) $((WY + MENU_TITLE[1]))
sleep 1
xdo key --window "$wid" Down Return
dialog=$(find_window '^frmMerge$')
[ -n "$dialog" ] || fail "菜单 → 合并分解的文件 opened no merge dialog"
log "the merge dialog opened"
origin "$dialog" "${DIALOG_SIZE[@]}"
parts="${here}target\\Data\\$LIBRARY\\"
merged="${here}merged"
click $((OX + DIR_FIELD[0])) $((OY + DIR_FIELD[1]))
xdo type --delay 10 "$parts"
xdo key Home
click $((OX + OUT_FIELD[0])) $((OY + OUT_FIELD[1]))
xdo type --delay 10 "$merged"
xdo key Home
pointer_away
sleep 1
picture "$dialog" windows-merge-dialog.png
click $((OX + SAVE_BUTTON[0])) $((OY + SAVE_BUTTON[1]))
pointer_away
images_of() { microres inspect "$1" | sed -n 's/^Images: *//p'; }
source_images=$(images_of "client\\Data\\$LIBRARY.wzl") && [ -n "$source_images" ] ||
  fail "microres.exe inspect cannot read the sample's $LIBRARY.wzl"
merged_whole() { [ -f "merged/$LIBRARY.wzx" ] && [ "$(images_of "merged\\$LIBRARY.wzl" 2>/dev/null)" = "$source_images" ]; }
wait_until 60 merged_whole || fail "the merge dialog wrote no whole merged\\$LIBRARY.wzl of $source_images images"
last=$((source_images - 1))
microres export "client\\Data\\$LIBRARY.wzl" "$last" source.png >/dev/null &&
  microres export "merged\\$LIBRARY.wzl" "$last" merged.png >/dev/null && cmp -s source.png merged.png ||
  fail "image $last of the merged library differs from the source's"
log "the merge dialog merged $LIBRARY: $source_images images, the last one as in the source"
xdo key --window "$dialog" Escape
wait_until 10 hidden "$dialog" || fail "the merge dialog did not close on Escape"

xdo key --window "$wid" alt+F4
wait_until 30 ended || fail "the window did not end after Alt+F4"
window_pid=
[ "$(stat -c %Y Config.xml)" -gt "$config_time" ] || fail "the window did not save Config.xml when it closed"
log "the window closed and saved Config.xml"
