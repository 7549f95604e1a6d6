#!/usr/bin/env bash
# Cross-builds, for 64-bit Windows (mingw-w64, posix threads), the part of
# Qt 6's base the builder window uses: Core, Gui, Widgets, the Windows platform
# plugin and the Windows styles, as shared libraries, release build. The
# source is Debian's qt6-base package of the installed host Qt's version, and
# the build runs the host Qt's own tools (moc, rcc, uic), which is why the two
# versions must match. Its bundled zlib, pcre2, harfbuzz, libpng and
# double-conversion are used, so the result needs nothing else at run time
# besides the compiler's runtime DLLs.
#
# The result lands in a prefix of its own beside the other Windows libraries,
# named after the source version, the compiler and this recipe's revision; an
# unchanged one is reused. A build stopped part-way goes on where it stopped.
#
#   scripts/windows-qt.sh       prints the prefix on stdout once it is complete
# MICRORES_DEPS_CACHE names the cache folder (default ~/.cache/microres);
# QT_BUILD_NICE (default 19) is the build's niceness, JOBS its parallel jobs.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TRIPLE=x86_64-w64-mingw32
CACHE=${MICRORES_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/microres}
JOBS=${JOBS:-$(nproc)}
NICE=${QT_BUILD_NICE:-19}
RECIPE_REVISION=1

log() { echo "windows-qt: $*" >&2; }

QT_SOURCE=$(dpkg-query -W -f='${source:Package}=${source:Version}' qt6-base-dev)
QT_NAME=${QT_SOURCE%%=*}
QT_VERSION=${QT_SOURCE#*=}
COMPILER_VERSION=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
KEY=$(printf '%s\n' "$RECIPE_REVISION" "$QT_SOURCE" "compiler=$COMPILER_VERSION" | sha256sum | cut -c1-16)
PREFIX="$CACHE/windows-qt-${QT_VERSION%%+*}-$KEY"
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

DOWNLOADS="$CACHE/windows-deps-sources"
WORK="$CACHE/windows-qt-work"
mkdir -p "$DOWNLOADS" "$WORK"
# One build at a time: a second run waits for the first and then finds its result.
exec 9>"$CACHE/windows-qt.lock"
flock 9
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

# The source package comes through the private apt configuration that
# scripts/windows-deps.sh keeps in $CACHE/apt (it is run first).
fetch_source() {
  ls "$DOWNLOADS/${QT_NAME}_"*.dsc >/dev/null 2>&1 && return 0
  local apt="$CACHE/apt"
  [ -f "$apt/sources.list" ] || { log "run scripts/windows-deps.sh first"; return 1; }
  local opts=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o "Dir::Etc::sourceparts=$apt/sources.list.d"
    -o "Dir::State=$apt/state" -o "Dir::Cache=$apt/cache" -o "Dir::State::status=/var/lib/dpkg/status"
    -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
  log "fetching $QT_NAME $QT_VERSION"
  (cd "$DOWNLOADS" && apt-get "${opts[@]}" source --download-only -qq "$QT_SOURCE" >/dev/null) && return 0
  apt-get "${opts[@]}" update -qq >&2
  (cd "$DOWNLOADS" && apt-get "${opts[@]}" source --download-only -qq "$QT_SOURCE" >/dev/null)
}

unpack() {
  local dsc
  dsc=$(ls "$DOWNLOADS/${QT_NAME}_"*.dsc)
  rm -rf "${WORK:?}/src"
  (cd "$DOWNLOADS" && dpkg-source --no-check -x "$dsc" "$WORK/src" >/dev/null)
}

# Debian's source leaves out the Wintab header (its licence forbids changes),
# so the Windows plugin is built without tablet input: its tablet code is
# switched off and the file that needs the header compiles to nothing. Without
# OpenGL there is no dynamic choice of OpenGL either, which the plugin's code
# does not see by itself; nor that the DirectWrite font database is built only
# with Direct2D, which is left out (the GDI one serves).
without_wintab() {
  local dir="$WORK/src/src/plugins/platforms/windows"
  sed -i -e 's/QT_CONFIG(tabletevent)/0/' -e 's/QT_CONFIG(dynamicgl)/0/' "$dir"/*.cpp "$dir"/*.h
  sed -i 's/QT_CONFIG(directwrite3)/0/' "$dir/qwindowsintegration.cpp"
  sed -i -e '1i #if 0' -e '$a #endif' "$dir/qwindowstabletsupport.cpp"
}

# Only what the window needs; the bundled third-party libraries, not the
# mingw ones, so the set of DLLs does not depend on what else is installed.
configure() {
  local off=(sql network testlib printsupport dbus opengl concurrent xml vulkan zstd
    direct2d freetype fontconfig jpeg gif ico sql_sqlite imageformat_ppm imageformat_xbm
    androiddeployqt macdeployqt windeployqt qmake
    system_zlib system_pcre2 system_harfbuzz system_png system_doubleconversion)
  local flags=() f
  for f in "${off[@]}"; do flags+=("-DFEATURE_$f=OFF"); done
  cmake -G Ninja -S "$WORK/src" -B "$WORK/build" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF -DQT_GENERATE_SBOM=OFF \
    -DINPUT_openssl=no -DFEATURE_gui=ON -DFEATURE_widgets=ON \
    "${flags[@]}" >&2
}

START=$SECONDS
fetch_source
if [ ! -f "$WORK/build/build.ninja" ]; then
  t=$SECONDS
  unpack
  without_wintab
  configure
  log "configured in $((SECONDS - t)) s"
fi
t=$SECONDS
nice -n "$NICE" cmake --build "$WORK/build" -j "$JOBS" >&2
log "built in $((SECONDS - t)) s"
cmake --install "$WORK/build" >&2
rm -rf "$WORK"
touch "$PREFIX/.complete"
log "all done in $((SECONDS - START)) s into $PREFIX"
echo "$PREFIX"
