#!/usr/bin/env bash
# Installs the Debian package from dist/ on this machine, runs microres sample
# and microres build from it, and removes it again. Needs root (or sudo).
# Usage: scripts/package-test.sh [DEB]
set -euo pipefail
cd "$(dirname "$0")/.."
DEB=${1:-$(ls -t dist/orvo-microres_*.deb | head -n 1)}
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if dpkg-query -W -f='${Status}' orvo-microres 2>/dev/null | grep -q "install ok installed"; then
  echo "orvo-microres is installed already; remove it first" >&2
  exit 1
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/microres-deb.XXXXXX")
cleanup() {
  $sudo dpkg -r orvo-microres >/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$(realpath "$DEB")" >&2
[ "$(command -v microres)" = /usr/bin/microres ] || { echo "microres is not /usr/bin/microres" >&2; exit 1; }
[ -x /usr/bin/microres-gui ] || { echo "microres-gui is missing" >&2; exit 1; }
[ -f /usr/lib/cmake/OrvoMicroRes/OrvoMicroResConfig.cmake ] || [ -n "$(ls /usr/lib/*/cmake/OrvoMicroRes/OrvoMicroResConfig.cmake 2>/dev/null)" ] ||
  { echo "the CMake package is missing" >&2; exit 1; }
microres sample "$WORK" >/dev/null
(cd "$WORK" && XDG_CACHE_HOME="$WORK/cache" microres build >"$WORK/build.log")
[ -s "$WORK/target/MiniVer.OrvoVer" ] || { echo "the installed microres built no package" >&2; exit 1; }
echo "package test: $(basename "$DEB") installs, builds the sample client and is removed"
