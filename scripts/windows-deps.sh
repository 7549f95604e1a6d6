#!/usr/bin/env bash
# Cross-builds, for 64-bit Windows (mingw-w64, posix threads), the libraries
# the program links, from Debian's source packages of the versions installed
# here: pugixml, libdeflate, libpng, OpenSSL's libcrypto, libcurl (Schannel, and
# zlib for answers a server compresses anyway), GoogleTest (the sources of
# Debian's googletest package) and libbacktrace (from the gcc source). zlib comes packaged (libz-mingw-w64-dev); Boost is used
# header-only. Everything lands static in one prefix whose name holds the
# versions, so a changed package builds anew and an unchanged one is reused.
#
# The source packages come through a private apt configuration (its own
# sources list with deb-src lines made from this machine's sources, its own
# state and cache folders); the system's apt configuration is not touched.
#
#   scripts/windows-deps.sh     prints the prefix on stdout once it is complete
# MICRORES_DEPS_CACHE names the cache folder (default ~/.cache/microres).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TRIPLE=x86_64-w64-mingw32
CC_W="$TRIPLE-gcc-posix"
CXX_W="$TRIPLE-g++-posix"
CACHE=${MICRORES_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/microres}
JOBS=${JOBS:-$(nproc)}
RECIPE_REVISION=2

log() { echo "windows-deps: $*" >&2; }

# Source package and version of an installed binary package.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }

SOURCES=(
  "$(source_of libpugixml-dev)"
  "$(source_of libdeflate-dev)"
  "$(source_of libpng-dev)"
  "$(source_of libssl-dev)"
  "$(source_of libcurl4-openssl-dev)"
  "$(source_of gcc-12)"
)
GTEST_VERSION=$(dpkg-query -W -f='${Version}' googletest)
COMPILER_VERSION=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
ZLIB_VERSION=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)
KEY=$(printf '%s\n' "$RECIPE_REVISION" "${SOURCES[@]}" "googletest=$GTEST_VERSION" \
  "compiler=$COMPILER_VERSION" "zlib=$ZLIB_VERSION" | sha256sum | cut -c1-16)
PREFIX="$CACHE/windows-deps-$KEY"
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

WORK="$CACHE/windows-deps-work"
APT="$CACHE/apt"
DOWNLOADS="$CACHE/windows-deps-sources"
mkdir -p "$WORK" "$DOWNLOADS" "$PREFIX"/{include,lib/pkgconfig} "$APT"/{state/lists/partial,cache/archives/partial,sources.list.d}

# ---- the private apt configuration ----
# deb-src entries for every enabled deb entry of the machine's sources, in
# both the one-line and the deb822 form.
make_apt_sources() {
  : >"$APT/sources.list"
  rm -f "$APT"/sources.list.d/*
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$APT/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS=""; ORS="\n\n" }
         /(^|\n)Types:[^\n]*deb([ \n]|$)/ && !/(^|\n)Enabled:[ ]*no/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" \
      >"$APT/sources.list.d/$(basename "$f")"
  done
}
APT_OPTS=(-o "Dir::Etc::sourcelist=$APT/sources.list" -o "Dir::Etc::sourceparts=$APT/sources.list.d"
  -o "Dir::State=$APT/state" -o "Dir::Cache=$APT/cache" -o "Dir::State::status=/var/lib/dpkg/status"
  -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")

fetch_sources() {
  local s missing=0
  for s in "${SOURCES[@]}"; do
    ls "$DOWNLOADS/${s%%=*}_"*.dsc >/dev/null 2>&1 || missing=1
  done
  [ $missing -eq 0 ] && return 0
  make_apt_sources
  log "reading the source package lists"
  apt-get "${APT_OPTS[@]}" update -qq >&2
  for s in "${SOURCES[@]}"; do
    fetch_source "${s%%=*}" "${s#*=}"
  done
}

# fetch_source NAME VERSION: the installed version when the archive still
# holds it, else the newest one it does hold.
fetch_source() {
  local name=$1 version=$2 v
  if ls "$DOWNLOADS/${name}_"*.dsc >/dev/null 2>&1; then
    return 0
  fi
  log "fetching $name $version"
  if (cd "$DOWNLOADS" && apt-get "${APT_OPTS[@]}" source --download-only -qq "$name=$version" >/dev/null 2>&1); then
    return 0
  fi
  for v in $(apt-cache "${APT_OPTS[@]}" showsrc "$name" | sed -n 's/^Version: //p' | sort -r -V); do
    [ "$v" = "$version" ] && continue
    log "$name $version cannot be fetched; taking $v"
    rm -f "$DOWNLOADS/${name}_"*
    if (cd "$DOWNLOADS" && apt-get "${APT_OPTS[@]}" source --download-only -qq "$name=$v" >/dev/null 2>&1); then
      return 0
    fi
  done
  log "no source of $name can be fetched"
  return 1
}

# unpack SOURCE=VERSION: the unpacked folder, Debian's patches applied.
unpack() {
  local name=${1%%=*} dsc
  dsc=$(ls "$DOWNLOADS/${name}_"*.dsc)
  rm -rf "${WORK:?}/$name"
  (cd "$DOWNLOADS" && dpkg-source --no-check -x "$dsc" "$WORK/$name" >/dev/null)
  echo "$WORK/$name"
}

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DMICRORES_WINDOWS_DEPS="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF "$@" >&2
}

build_pugixml() {
  local src; src=$(unpack "${SOURCES[0]}")
  cmake_cross -S "$src" -B "$src/build" -DPUGIXML_BUILD_TESTS=OFF
  cmake --build "$src/build" -j "$JOBS" --target install >&2
}

build_libdeflate() {
  local src; src=$(unpack "${SOURCES[1]}")
  make -C "$src" -j "$JOBS" CC="$CC_W" AR="$TRIPLE-ar" libdeflatestatic.lib >&2
  cp "$src/libdeflatestatic.lib" "$PREFIX/lib/libdeflate.a"
  cp "$src/libdeflate.h" "$PREFIX/include/"
  local version=${SOURCES[1]#*=}
  cat >"$PREFIX/lib/pkgconfig/libdeflate.pc" <<EOF
prefix=$PREFIX
Name: libdeflate
Description: DEFLATE, zlib and gzip compression and decompression
Version: ${version%%-*}
Libs: -L\${prefix}/lib -ldeflate
Cflags: -I\${prefix}/include
EOF
}

build_libpng() {
  local src; src=$(unpack "${SOURCES[2]}")
  cmake_cross -S "$src" -B "$src/build" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON
  cmake --build "$src/build" -j "$JOBS" --target install >&2
}

build_libcrypto() {
  local src; src=$(unpack "${SOURCES[3]}")
  (cd "$src" && ./Configure mingw64 --cross-compile-prefix= CC="$CC_W" AR="$TRIPLE-ar" \
      RANLIB="$TRIPLE-ranlib" RC="$TRIPLE-windres" no-shared no-tests no-module \
      no-engine no-dso --prefix="$PREFIX" --libdir=lib >&2 &&
    make -j "$JOBS" build_generated >&2 && make -j "$JOBS" libcrypto.a >&2)
  cp "$src/libcrypto.a" "$PREFIX/lib/"
  cp -r "$src/include/openssl" "$PREFIX/include/"
}

build_libcurl() {
  local src; src=$(unpack "${SOURCES[4]}")
  cmake_cross -S "$src" -B "$src/build" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=ON -DENABLE_MANUAL=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DCURL_STATICLIB=ON
  cmake --build "$src/build" -j "$JOBS" --target install >&2
}

build_googletest() {
  cmake_cross -S /usr/src/googletest -B "$WORK/googletest" -Dgtest_disable_pthreads=OFF
  cmake --build "$WORK/googletest" -j "$JOBS" --target install >&2
}

# libbacktrace of the gcc source gives the crash log function names and lines.
build_libbacktrace() {
  local name=${SOURCES[5]%%=*} orig inner
  orig=$(ls "$DOWNLOADS/${name}_"*.orig.tar.*)
  tar -tf "$orig" >"$WORK/gcc-orig.list"
  inner=$(grep -m1 -E 'gcc-[0-9.]+(-dfsg)?\.tar\.(xz|gz|bz2)$' "$WORK/gcc-orig.list")
  tar -xf "$orig" -C "$WORK" "$inner"
  # Only the library and the build files it uses, from the whole compiler.
  local top
  top=$( (tar -tf "$WORK/$inner" || true) | head -n 1)
  top=${top%%/*}
  tar -xf "$WORK/$inner" -C "$WORK" --wildcards "$top/libbacktrace/*" "$top/include/*" "$top/config/*" \
    "$top/config.guess" "$top/config.sub" "$top/install-sh" "$top/ltmain.sh" "$top/missing" \
    "$top/mkinstalldirs" "$top/move-if-change" "$top/compile" "$top/depcomp" "$top/ar-lib" 2>/dev/null ||
    [ -x "$WORK/$top/libbacktrace/configure" ]
  mkdir -p "$WORK/libbacktrace-build"
  (cd "$WORK/libbacktrace-build" &&
    "$WORK/$top/libbacktrace/configure" --host="$TRIPLE" CC="$CC_W" --disable-shared --enable-static \
      --with-pic --prefix="$PREFIX" >&2 && make -j "$JOBS" >&2)
  cp "$WORK/libbacktrace-build/.libs/libbacktrace.a" "$PREFIX/lib/"
  cp "$WORK/$top/libbacktrace/backtrace.h" "$WORK/libbacktrace-build/backtrace-supported.h" "$PREFIX/include/"
}

# Boost is header-only here; the host's headers serve both systems.
link_boost() {
  ln -sfn /usr/include/boost "$PREFIX/include/boost"
}

START=$SECONDS
fetch_sources
# Each library built is marked, so a run stopped part-way goes on from there.
for step in pugixml libdeflate libpng googletest libcurl libbacktrace libcrypto; do
  [ -f "$PREFIX/.built-$step" ] && continue
  t=$SECONDS
  log "building $step"
  "build_$step"
  touch "$PREFIX/.built-$step"
  log "$step built in $((SECONDS - t)) s"
done
link_boost
rm -rf "$WORK"
touch "$PREFIX/.complete"
log "all built in $((SECONDS - START)) s into $PREFIX"
echo "$PREFIX"
