#!/usr/bin/env bash
# Cross-checks the Windows program (under wine) against the Linux one:
#   scripts/windows-crosscheck.sh LINUX_MICRORES WINDOWS_MICRORES_EXE
# Each writes the sample client, with files and folders of Chinese names added
# to it, and builds its target. The targets must be byte-identical (the
# package compared without its password block, which holds random bytes), and
# each program's verify must accept the other's target.
# Prints "N passed, N failed" and fails when a check failed.
set -uo pipefail
LINUX=$(realpath "$1")
WINDOWS=$(realpath "$2")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/microres-crosscheck-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Chinese (Simplified) Windows: code page 936.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 MICRORES_ACP=CP936
export WINEDEBUG=${WINEDEBUG:--all}
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@" >"$WORK/check.log" 2>&1; then
    passed=$((passed + 1))
    echo "ok      $what"
  else
    failed=$((failed + 1))
    echo "FAILED  $what"
    sed 's/^/        /' "$WORK/check.log" | tail -n 20
  fi
}

wine_microres() { wine "$WINDOWS" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }
linux_microres() { "$LINUX" "$@"; }

# make_client RUNNER FOLDER: the sample, the Chinese names, the build.
make_client() {
  local run=$1 dir=$2
  mkdir -p "$dir" && cd "$dir" || return 1
  "$run" sample . >/dev/null || return 1
  mkdir -p client/Wav/音效 client/Data
  printf 'RIFF音效' >client/Wav/音效/雨声.wav
  printf '说明\r\n第二行\r\n' >client/Data/说明.txt
  "$run" list add Wav/音效/雨声.wav Data/说明.txt >/dev/null || return 1
  "$run" build
}

# Every file of a target with its digest; the package by the digest of its
# body before the password block.
target_digests() {
  (cd "$1" && find . -type f ! -name MiniVer.OrvoVer -print0 | sort -z | xargs -0 md5sum
    python3 - MiniVer.OrvoVer <<'PY'
import hashlib, struct, sys, zlib
body = zlib.decompress(open(sys.argv[1], "rb").read())
pos = 0
for _ in range(2):
    (count,) = struct.unpack_from("<i", body, pos); pos += 4
    for _ in range(count):
        content, name = struct.unpack_from("<ii", body, pos); pos += 8 + content + name
print(hashlib.md5(body[:pos]).hexdigest(), " ./MiniVer.OrvoVer (without its password block)")
PY
  )
}

check "Linux build of the sample client" make_client linux_microres "$WORK/linux"
check "Windows build of the sample client (wine)" make_client wine_microres "$WORK/windows"
target_digests "$WORK/linux/target" >"$WORK/linux.md5"
target_digests "$WORK/windows/target" >"$WORK/windows.md5"
check "targets byte-identical" diff "$WORK/linux.md5" "$WORK/windows.md5"
check "Chinese names in the target" grep -q "雨声.wav.z" "$WORK/windows.md5"
check "Linux verify accepts the Windows target" \
  bash -c 'cd "$1" && "$2" verify --target "$3"' _ "$WORK/linux" "$LINUX" "$WORK/windows/target/"
check "Windows verify accepts the Linux target" \
  bash -c 'cd "$1" && wine "$2" verify --target "$3"' _ "$WORK/windows" "$WINDOWS" "$WORK/linux/target/"
echo "crosscheck: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
