#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs the game or the tests.
#   ./build.sh run [game arguments]  install what is missing, build the programs and their data (no tests)
#                                    in build-run, run roadmangler2 on the sample data
#   ./build.sh test                  install what is missing, check the format, build (warnings as errors,
#                                    benchmarks too), run every test, again under ASan+UBSan with leak
#                                    checking, and compile the fuzz targets with clang
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make pkg-config git libsdl2-dev libtiff-dev zlib1g-dev googletest libgtest-dev libgmock-dev
          libbenchmark-dev)
test_packages=(clang clang-format libclang-rt-14-dev)

install_missing() {  # install_missing [package...]
  local missing=()
  for p in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

build() {  # build DIR [cmake options]
  local dir="$1"; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# Every C++ file of the tree must be as clang-format writes it.
check_format() {
  local bad=() f
  while IFS= read -r f; do
    clang-format "$f" | cmp -s - "$f" || bad+=("$f")
  done < <(git ls-files '*.cpp' '*.h' '*.c')
  if [ ${#bad[@]} -gt 0 ]; then
    echo "Not formatted; run: clang-format -i ${bad[*]}" >&2
    return 1
  fi
}

case "${1:-}" in
  run)
    shift
    install_missing
    # Only the programs and what they load beside them, in a folder of their own.
    cmake -S . -B build-run -DRM_TESTS=OFF >/dev/null
    cmake --build build-run -j "$jobs" --target programs
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
      echo "No display: running headless (SDL_VIDEODRIVER=dummy); stop it with Ctrl-C."
      export SDL_VIDEODRIVER=dummy
    fi
    exec ./build-run/bin/roadmangler2 "$@"
    ;;
  test)
    install_missing "${test_packages[@]}"
    check_format
    build build -DRM_WERROR=ON -DRM_BENCHMARKS=ON
    ctest --test-dir build --output-on-failure -j "$jobs"
    build build-asan -DRM_SANITIZE=ON -DRM_WERROR=ON -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
    # The fuzz targets are compiled (not run) so that they keep building.
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DRM_FUZZ=ON -DRM_TESTS=ON >/dev/null
    cmake --build build-fuzz -j "$jobs" --target fuzz_targets
    ;;
  *)
    echo "usage: $0 run [game arguments] | test" >&2
    exit 2
    ;;
esac
