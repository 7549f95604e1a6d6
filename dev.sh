#!/usr/bin/env bash
# Developer entry point: installs what the project needs, builds, and runs.
#   ./dev.sh demo        build a sample client and run the main job on it
#   ./dev.sh test        build and run every test (plain, the Debian package, sanitized and TSan builds, a short fuzz run, Windows)
#   ./dev.sh build       configure and build in build/
#   ./dev.sh bench       build and run the benchmarks
#   ./dev.sh fuzz [SECONDS]  build the fuzz targets (clang), run each for SECONDS (default 120) and
#                        fold what they found into the kept corpus tests/fuzz/corpus/ (minimized)
#   ./dev.sh coverage    line coverage of every reader's source by the kept corpus (clang), in build-cov/
#   ./dev.sh screenshot  build, then save pictures of the window in docs/ (offscreen)
#   ./dev.sh package     build, write the Debian package to dist/, then install it, run it and remove it
#   ./dev.sh windows     cross-build microres.exe, run its tests under wine, write dist/*-windows-x64.zip
#   ./dev.sh windows --window  the same with the window: Qt cross-built once (long), microres-gui.exe in the zip, driven under wine
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

PACKAGES=(g++ cmake ninja-build pkg-config zlib1g-dev libssl-dev libpng-dev libpugixml-dev
  libboost-stacktrace-dev libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev
  libcurl4-openssl-dev nginx fonts-wqy-microhei pigz libdeflate-dev clang libclang-rt-dev llvm
  rclone dpkg-dev strace)

# The Windows build: the cross compiler, its zlib, wine to run the tests, what
# scripts/windows-deps.sh needs to unpack Debian's source packages, and openssl
# for the cross-check's https certificate.
WINDOWS_PACKAGES=(mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 xvfb dpkg-dev zip googletest locales openssl)
# The window for Windows: Qt is cross-built from Debian's source with the host
# Qt's tools (qt6-base-dev); the window is driven (xdotool, its texts read
# through the clipboard with xclip) and pictured on Xvfb, with wine's own
# Tahoma (fonts-wine).
WINDOW_PACKAGES=(xdotool xclip x11-apps netpbm fonts-wine)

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
TSAN_TESTS='^(LoggerTest|LoggerFolder|BuildActions|ImageStep|PackageStep|ParallelBuild|OrderedSteps|NameCache|TMicroClientTest|TServerBehaviourTest|HttpClient|SourceHashes)\.'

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

# run_fuzz SECONDS [keep]: each target for SECONDS from the kept corpus, the
# seeds, the saved regression inputs and what earlier runs found; a fault's
# input goes to build-fuzz/fuzz/faults/<target>/. With "keep", all of those
# inputs are then minimized (libFuzzer's merge) into the kept corpus
# tests/fuzz/corpus/<target>/ (the saved regression inputs stay apart). Fails
# when any target found a fault.
run_fuzz() {
  local seconds=$1 keep=${2:-} failed=() target name dirs pid kept
  for target in build-fuzz/bin/fuzz_*; do
    name=${target##*/fuzz_}
    [ "$name" = seeds ] && continue
    kept="tests/fuzz/corpus/$name"
    mkdir -p "build-fuzz/fuzz/corpus/$name" "build-fuzz/fuzz/faults/$name" "$kept"
    echo "== fuzz_$name (${seconds} s)" >&2
    dirs=("build-fuzz/fuzz/corpus/$name" "$kept" "build-fuzz/fuzz/seeds/$name")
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
    [ "$keep" = keep ] && keep_corpus "$target" "$kept" "$kept" "build-fuzz/fuzz/corpus/$name" "build-fuzz/fuzz/seeds/$name"
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzz targets that found a fault: ${failed[*]} (inputs in build-fuzz/fuzz/faults/)" >&2
    return 1
  fi
}

# keep_corpus TARGET KEPT DIRS...: KEPT becomes the smallest set of the inputs
# of DIRS that reaches all their coverage.
keep_corpus() {
  local target=$1 kept=$2 merged
  shift 2
  merged=$(mktemp -d "build-fuzz/fuzz/merged.XXXXXX")
  if "$target" -merge=1 -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 "$merged" "$@" \
    2>"build-fuzz/fuzz/$(basename "$kept").merge.log"; then
    rm -rf "$kept"
    mv "$merged" "$kept"
    echo "   kept corpus: $(ls "$kept" | wc -l) inputs, $(du -sb "$kept" | cut -f1) bytes" >&2
  else
    rm -rf "$merged"
    echo "   the merge failed; the kept corpus stays as it was" >&2
  fi
}

# Line coverage of the readers by the kept corpus and the saved regression
# inputs: the regression runners built with clang's source-based coverage
# in build-cov/, run over those inputs; the report goes to build-cov/coverage.txt.
READER_SOURCES=(imagelib/OpenImageLibrary.cpp imagelib/WMImages.cpp imagelib/WZLImages.cpp imagelib/PackageImages.cpp
  imagelib/WILImages.cpp imagelib/PngCodec.cpp imagelib/InflateBuffer.cpp imagelib/PixelFill.cpp parts/PartFile.cpp
  parts/MiniDataFormat.cpp parts/MergePart.cpp parts/WzlMerge.cpp parts/WzlSpliter.cpp
  package/ImageFilePartInfo.cpp package/MiniResFilePackage.cpp package/PackageBody.cpp app/ZFile.cpp
  app/SerialObject.cpp app/BuilderConfig.cpp cli/InspectZFile.cpp parts/ZFileHeader.cpp support/InflateDigest.cpp
  client/MicroClientPartCheck.cpp support/Base64.cpp support/PasswordCodec.cpp)

coverage() {
  local flags="-fprofile-instr-generate -fcoverage-mapping" target name objects=()
  configure build-cov -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DMICRORES_GUI=OFF -DMICRORES_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
  cmake --build build-cov -j "$JOBS" --target \
    $(sed -n 's/^microres_fuzz_target(\([a-z0-9]*\) .*/fuzz_\1/p' tests/fuzz/CMakeLists.txt) >&2
  rm -rf build-cov/profiles
  for target in build-cov/bin/fuzz_*; do
    name=${target##*/fuzz_}
    LLVM_PROFILE_FILE="build-cov/profiles/$name.profraw" "$target" "tests/fuzz/corpus/$name" \
      "tests/fuzz/regressions/$name" >/dev/null
    objects+=(-object "$target")
  done
  llvm-profdata merge -sparse build-cov/profiles/*.profraw -o build-cov/coverage.profdata
  # The sources are named through the build folder (build-cov/../imagelib/...): the
  # report is cut down to the readers' lines afterwards.
  llvm-cov report -instr-profile=build-cov/coverage.profdata "${objects[@]:1}" 2>/dev/null \
    | grep -E "^(Filename|-+$|($(IFS='|'; echo "${READER_SOURCES[*]}")) )" | tee build-cov/coverage.txt
}

# forget_other_deps DIR PREFIX: a cross-build folder configured against
# another prefix of the Windows libraries (their versions or recipe changed
# since) is configured anew.
forget_other_deps() {
  if [ -f "$1/CMakeCache.txt" ] && ! grep -qxF "MICRORES_WINDOWS_DEPS:PATH=$2" "$1/CMakeCache.txt"; then
    rm -f "$1/CMakeCache.txt" "$1/build.ninja"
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
  forget_other_deps build-windows "$deps"
  configure build-windows -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DMICRORES_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMICRORES_GUI=OFF -DMICRORES_BENCH=OFF \
    "${launcher[@]}"
  cmake --build build-windows -j "$JOBS" >&2
  echo "== Windows build ready after $((SECONDS - start)) s" >&2
  # Windows runs as Chinese (Simplified): code page 936. Without the system's
  # zh_CN.UTF-8 locale a private one is compiled for wine to read.
  if [ "$(LC_ALL=zh_CN.UTF-8 locale charmap 2>/dev/null)" != UTF-8 ]; then
    export LOCPATH="$ROOT/build-windows/locale"
    [ -d "$LOCPATH/zh_CN.UTF-8" ] || { mkdir -p "$LOCPATH" && localedef -i zh_CN -f UTF-8 "$LOCPATH/zh_CN.UTF-8"; }
  fi
  export LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8
  export WINEPREFIX="$ROOT/build-windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
  # One wineserver for the whole run; its helper processes are started here,
  # away from the pipes through which ctest reads a test's output.
  wineserver -p 2>/dev/null || true  # or the one already running
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wine cmd /c exit </dev/null >/dev/null 2>&1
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

# The Debian package in dist/, then installed on this machine, run and removed.
package() {
  mkdir -p dist
  cpack --config build/CPackDebConfig.cmake >&2
  "$ROOT/scripts/package-test.sh"
}

# The window for Windows in build-windows-gui/, against the Qt that
# scripts/windows-qt.sh cross-builds once into the cache; the zip takes it in.
windows_window() {
  local deps=$1 qt launcher=()
  qt=$("$ROOT/scripts/windows-qt.sh")
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  forget_other_deps build-windows-gui "$deps"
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
    package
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
    run_fuzz "${1:-120}" keep
    ;;
  coverage)
    install_packages
    coverage
    ;;
  demo)
    build
    exec "$ROOT/scripts/demo.sh" "$@"
    ;;
  package)
    build
    package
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
    echo "usage: ./dev.sh demo|test|build|bench|screenshot|package|windows|fuzz [SECONDS]|coverage" >&2
    exit 2
    ;;
esac
