#!/usr/bin/env bash
# The micro-client against a build: serves OUT/target with nginx on 127.0.0.1
# (a port of its own, a temporary prefix and configuration), lets microres
# client fetch images of every library into OUT/micro-client, exports them to
# OUT/micro-export and stops nginx again, also on failure.
#   scripts/client-demo.sh [OUT] [microres client options...]
# OUT defaults to the folder ./dev.sh demo writes (demo-out); the options
# default to --password orvo (the sample's) --images 20 --export OUT/micro-export.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${MICRORES:-"$ROOT/build/bin/microres"}
OUT=$(cd "${1:-"$ROOT/demo-out"}" && pwd)
shift || true
NGINX=${NGINX:-/usr/sbin/nginx}
[ -f "$OUT/target/MiniVer.OrvoVer" ] || { echo "no build in $OUT/target (run ./dev.sh demo first)" >&2; exit 2; }

PREFIX=$(mktemp -d "${TMPDIR:-/tmp}/microres-nginx.XXXXXX")
NGINX_PID=""
cleanup() {
  if [ -n "$NGINX_PID" ]; then kill "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; fi
  rm -rf "$PREFIX"
}
trap cleanup EXIT

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Every file of the target is served as it is, as application/octet-stream
# (what web.config declares for IIS); nothing else is served.
start_nginx() {
  local port=$1 user=""
  [ "$(id -u)" -eq 0 ] && user="user root;"
  mkdir -p "$PREFIX/logs"
  cat >"$PREFIX/nginx.conf" <<EOF
$user
worker_processes 1;
pid $PREFIX/nginx.pid;
error_log $PREFIX/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $PREFIX/body;
  proxy_temp_path $PREFIX/proxy;
  fastcgi_temp_path $PREFIX/fastcgi;
  uwsgi_temp_path $PREFIX/uwsgi;
  scgi_temp_path $PREFIX/scgi;
  types { }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $OUT/target;
    location = /web.config { return 404; }
  }
}
EOF
  "$NGINX" -p "$PREFIX/" -c "$PREFIX/nginx.conf" -g "daemon off;" &
  NGINX_PID=$!
  for _ in $(seq 100); do
    if ! kill -0 "$NGINX_PID" 2>/dev/null; then NGINX_PID=""; return 1; fi
    port_answers "$port" && return 0
    sleep 0.05
  done
  return 1
}

for _ in 1 2 3 4 5; do
  PORT=$((20000 + RANDOM % 40000))
  port_answers "$PORT" && continue
  start_nginx "$PORT" && break
  PORT=""
done
[ -n "${PORT:-}" ] || { echo "nginx did not start; see $PREFIX/logs/error.log" >&2; cat "$PREFIX/logs/error.log" >&2; exit 1; }
echo "Serving $OUT/target at http://127.0.0.1:$PORT/"

rm -rf "$OUT/micro-client" "$OUT/micro-export"
if [ $# -eq 0 ]; then set -- --password orvo --images 20 --export "$OUT/micro-export"; fi
"$BIN" client "http://127.0.0.1:$PORT/" "$OUT/micro-client" "$@"
