#!/usr/bin/env bash
# Developer entry point: installs what the project needs, builds, and runs.
#   ./dev.sh demo        build a sample client and run the main job on it
#   ./dev.sh test        build and run every test (plain, sanitized and TSan builds, a short fuzz run, Windows)
#   ./dev.sh build       configure and build in build/
#   ./dev.sh bench       build and run the benchmarks
#   ./dev.sh fuzz [SECONDS]  build the fuzz targets (clang) and run each for SECONDS (default 120)
#   ./dev.sh screenshot  build, then save pictures of the window in docs/ (offscreen)
#   ./dev.sh windows     cross-build microres.exe, run its tests under wine, write dist/*-windows-x64.zip
#   ./dev.sh windows --window  the same with the window: Qt cross-built once (long), microres-gui.exe in the zip, driven under wine
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

PACKAGES=(g++ cmake ninja-build pkg-config zlib1g-dev libssl-dev libpng-dev libpugixml-dev
  libboost-stacktrace-dev libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev
  libcurl4-openssl-dev nginx fonts-wqy-microhei pigz libdeflate-dev clang libclang-rt-dev)

# The Windows build: the cross compiler, its zlib, wine to run the tests, and
# what scripts/windows-deps.sh needs to unpack Debian's source packages.
WINDOWS_PACKAGES=(mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 xvfb dpkg-dev zip googletest)
# The window for Windows: Qt is cross-built from Debian's source with the host
# Qt's tools (qt6-base-dev); the window is driven and pictured on Xvfb.
WINDOW_PACKAGES=(xdotool x11-apps netpbm)

install_packages() {
  local missing=() wanted=("${PACKAGES[@]}" "$@")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# configure DIR [cmake options...]
configure() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >&2
  fi
}

build() {
  install_packages
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j "$JOBS" >&2
}

build_sanitized() {
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DMICRORES_SANITIZE=ON -DMICRORES_GUI=OFF -DMICRORES_BENCH=OFF
  cmake --build build-asan -j "$JOBS" >&2
}

# ThreadSanitizer: the tests of the code that runs threads (the logger, the
# micro-client, the build actions), selected by test name; only the test
# programs that hold them are built.
TSAN_TARGETS=(support_tests app_tests client_tests)
TSAN_TESTS='^(LoggerTest|LoggerFolder|BuildActions|ImageStep|PackageStep|ParallelBuild|OrderedSteps|NameCache|TMicroClientTest|HttpClient)\.'

build_tsan() {
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMICRORES_TSAN=ON -DMICRORES_GUI=OFF -DMICRORES_BENCH=OFF
  cmake --build build-tsan -j "$JOBS" --target "${TSAN_TARGETS[@]}" >&2
}

# The libFuzzer targets of tests/fuzz, with their seeds, in build-fuzz/.
build_fuzz() {
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DMICRORES_FUZZ=ON \
    -DMICRORES_SANITIZE=ON -DMICRORES_GUI=OFF -DMICRORES_BENCH=OFF "${launcher[@]}"
  cmake --build build-fuzz -j "$JOBS" --target fuzz_all >&2
}

# run_fuzz SECONDS: each target for SECONDS from its corpus, seeds and saved
# regression inputs; a fault's input goes to build-fuzz/fuzz/faults/<target>/.
# Fails when any target found a fault.
run_fuzz() {
  local seconds=$1 failed=() target name dirs pid
  for target in build-fuzz/bin/fuzz_*; do
    name=${target##*/fuzz_}
    [ "$name" = seeds ] && continue
    mkdir -p "build-fuzz/fuzz/corpus/$name" "build-fuzz/fuzz/faults/$name"
    echo "== fuzz_$name (${seconds} s)" >&2
    dirs=("build-fuzz/fuzz/corpus/$name" "build-fuzz/fuzz/seeds/$name")
    [ -d "tests/fuzz/regressions/$name" ] && dirs+=("tests/fuzz/regressions/$name")
    "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/fuzz/faults/$name/" \
      "${dirs[@]}" 2>"build-fuzz/fuzz/$name.log" &
    pid=$!
    if ! wait "$pid"; then
      tail -n 60 "build-fuzz/fuzz/$name.log" >&2
      failed+=("$name")
    fi
    # A target that stopped at a fault leaves its scratch folder behind.
    rm -rf "/dev/shm/microres-fuzz-$pid" "${TMPDIR:-/tmp}/microres-fuzz-$pid"
    grep -E "stat::(number_of_executed_units|average_exec_per_sec)" "build-fuzz/fuzz/$name.log" >&2 || true
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzz targets that found a fault: ${failed[*]} (inputs in build-fuzz/fuzz/faults/)" >&2
    return 1
  fi
}

# The Windows program and its test programs in build-windows/, the tests run
# under wine (one wineserver kept for the run), the zip in dist/.
windows() {
  local window=0
  [ "${1:-}" = --window ] && window=1
  if [ $window -eq 1 ]; then
    install_packages "${WINDOWS_PACKAGES[@]}" "${WINDOW_PACKAGES[@]}"
  else
    install_packages "${WINDOWS_PACKAGES[@]}"
  fi
  local start=$SECONDS deps launcher=()
  deps=$("$ROOT/scripts/windows-deps.sh")
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  configure build-windows -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DMICRORES_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMICRORES_GUI=OFF -DMICRORES_BENCH=OFF \
    "${launcher[@]}"
  cmake --build build-windows -j "$JOBS" >&2
  echo "== Windows build ready after $((SECONDS - start)) s" >&2
  export WINEPREFIX="$ROOT/build-windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true' EXIT
  (cd build-windows && ctest --output-on-failure -j "$JOBS")
  "$ROOT/scripts/windows-crosscheck.sh" "$ROOT/build/bin/microres" "$ROOT/build-windows/bin/microres.exe"
  local version
  version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  if [ $window -eq 1 ]; then
    windows_window "$deps"
  fi
  "$ROOT/scripts/windows-zip.sh" build-windows/bin/microres.exe "dist/microres-$version-windows-x64.zip" "$deps/bin"
  if [ $window -eq 1 ]; then
    "$ROOT/scripts/windows-window.sh" "dist/microres-$version-windows-x64.zip" "$ROOT/docs"
  fi
  echo "== Windows stage done in $((SECONDS - start)) s" >&2
}

# The window for Windows in build-windows-gui/, against the Qt that
# scripts/windows-qt.sh cross-builds once into the cache; the zip takes it in.
windows_window() {
  local deps=$1 qt launcher=()
  qt=$("$ROOT/scripts/windows-qt.sh")
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  configure build-windows-gui -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DQT_HOST_PATH=/usr \
    -DMICRORES_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMICRORES_BENCH=OFF "${launcher[@]}"
  cmake --build build-windows-gui -j "$JOBS" --target microres-gui >&2
  export MICRORES_ZIP_WINDOW="$ROOT/build-windows-gui/bin/microres-gui.exe" MICRORES_ZIP_QT="$qt"
}

cmd=${1:-}
shift || true
case "$cmd" in
  build)
    build
    ;;
  test)
    build
    (cd build && ctest --output-on-failure -j "$JOBS")
    build_sanitized
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j "$JOBS" -LE no-sanitize)
    build_tsan
    (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --output-on-failure -j "$JOBS" -R "$TSAN_TESTS" -LE no-sanitize)
    build_fuzz
    run_fuzz "${FUZZ_TEST_SECONDS:-5}"
    windows
    ;;
  fuzz)
    install_packages
    build_fuzz
    run_fuzz "${1:-120}"
    ;;
  demo)
    build
    exec "$ROOT/scripts/demo.sh" "$@"
    ;;
  screenshot)
    build
    exec "$ROOT/scripts/screenshot.sh" "$@"
    ;;
  windows)
    build
    windows "$@"
    ;;
  bench)
    build
    for b in build/bin/bench_*; do
      echo "== $(basename "$b")"
      "$b" "$@"
    done
    echo "== full_build.sh"
    "$ROOT/bench/full_build.sh"
    ;;
  *)
    echo "usage: ./dev.sh demo|test|build|bench|screenshot|windows|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
