#!/usr/bin/env bash
# Cross-checks the Windows program (under wine) against the Linux one:
#   scripts/windows-crosscheck.sh LINUX_MICRORES WINDOWS_MICRORES_EXE
# The Windows program writes the sample client (its libraries are encrypted
# with random bytes, so each writing differs) and files of Chinese names are
# added; each program builds a target from its own copy of that client. The
# targets must be byte-identical (the package compared without its password
# block, which holds random bytes), and each program's verify must accept the
# other's target. Runs as Chinese (Simplified) Windows: with LC_ALL=zh_CN.UTF-8
# (a private compiled locale is made when the system has none).
# Prints "N passed, N failed" and fails when a check failed.
set -uo pipefail
LINUX=$(realpath "$1")
WINDOWS=$(realpath "$2")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/microres-crosscheck-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Chinese (Simplified) Windows: code page 936, the same table on Linux.
if [ "$(LC_ALL=zh_CN.UTF-8 locale charmap 2>/dev/null)" != UTF-8 ]; then
  export LOCPATH="$WORK/locale"
  mkdir -p "$LOCPATH" && localedef -i zh_CN -f UTF-8 "$LOCPATH/zh_CN.UTF-8"
fi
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

# The sample client with two files of Chinese names added to its list.
make_sample() {
  mkdir -p "$1" && cd "$1" || return 1
  wine_microres sample . >/dev/null || return 1
  printf 'RIFF音效' >client/Wav/雨声.wav
  printf '说明\r\n第二行\r\n' >client/Data/说明.txt
  wine_microres list add Wav/雨声.wav Data/说明.txt
}

# build_copy RUNNER FOLDER: the sample's settings and client copied to FOLDER,
# pointed there, and built.
build_copy() {
  local run=$1 dir=$2
  mkdir -p "$dir" && cp -r "$WORK/sample/client" "$WORK/sample/Config.xml" "$dir/" && cd "$dir" || return 1
  "$run" config set client "$dir/client/" >/dev/null && "$run" config set target "$dir/target/" >/dev/null &&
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

check "Windows sample client with Chinese names (wine)" make_sample "$WORK/sample"
check "Linux build" build_copy linux_microres "$WORK/linux"
check "Windows build (wine)" build_copy wine_microres "$WORK/windows"
target_digests "$WORK/linux/target" >"$WORK/linux.md5"
target_digests "$WORK/windows/target" >"$WORK/windows.md5"
check "targets byte-identical" diff "$WORK/linux.md5" "$WORK/windows.md5"
check "Chinese names in the target" grep -q "雨声.wav.z" "$WORK/windows.md5"
check "Linux verify accepts the Windows target" \
  bash -c 'cd "$1" && "$2" verify --target "$3"' _ "$WORK/linux" "$LINUX" "$WORK/windows/target/"
check "Windows verify accepts the Linux target" \
  bash -c 'cd "$1" && wine "$2" verify --target "$3"' _ "$WORK/windows" "$WINDOWS" "$WORK/linux/target/"
# The Windows micro-client fetching from nginx on Linux (loopback only), over
# http, and over https with a private certificate that it trusts only when
# told to (--cacert). The certificate names localhost: Schannel's check of a
# private certificate matches host names, not addresses.
fetch_from_nginx() {
  local scheme=$1 conf="$WORK/nginx-$1" port pid host=127.0.0.1 listen="" trust=()
  mkdir -p "$conf/logs"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  if [ "$scheme" = https ]; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
      -addext subjectAltName=DNS:localhost -addext basicConstraints=critical,CA:TRUE \
      -keyout "$conf/key.pem" -out "$conf/cert.pem" 2>/dev/null || return 1
    host=localhost
    listen=" ssl; ssl_certificate $conf/cert.pem; ssl_certificate_key $conf/key.pem"
    trust=(--cacert "$conf/cert.pem")
  fi
  {
    [ "$(id -u)" -eq 0 ] && echo "user root;"
    echo "worker_processes 1; pid $conf/nginx.pid; error_log $conf/logs/error.log;"
    echo "events { worker_connections 64; }"
    echo "http { access_log off; default_type application/octet-stream; client_body_temp_path $conf/body;"
    echo "  server { listen 127.0.0.1:$port$listen; root $WORK/windows/target; } }"
  } >"$conf/nginx.conf"
  /usr/sbin/nginx -p "$conf/" -c "$conf/nginx.conf" -g "daemon off;" &
  pid=$!
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  local status=0 url="$scheme://$host:$port/" micro="$WORK/micro-$scheme"
  if [ "$scheme" = https ] && wine_microres client "$url" "$micro-untrusted" --password orvo --images 1; then
    echo "an untrusted certificate was accepted"
    status=1
  elif ! wine_microres client "$url" "$micro" 'Wav\雨声.wav' --password orvo --images 20 --seed 5 "${trust[@]}"; then
    status=1
  fi
  kill "$pid" && wait "$pid" 2>/dev/null
  [ $status -eq 0 ] && cmp "$WORK/sample/client/Wav/雨声.wav" "$micro/Wav/雨声.wav"
}
if [ -x /usr/sbin/nginx ]; then
  check "Windows micro-client fetches from nginx" fetch_from_nginx http
  check "Windows micro-client fetches from nginx over https" fetch_from_nginx https
else
  echo "skipped Windows micro-client against nginx: nginx is not installed here (./dev.sh installs it)"
fi
# The program's manifest leaves the ANSI code page the system's own.
check "microres.exe carries its manifest, without a code page of its own" \
  bash -c 'grep -q "<ws2:longPathAware>true" "$1" && ! grep -q "<activeCodePage" "$1"' _ "$WINDOWS"

echo "crosscheck: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
