#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs the game or the tests.
#   ./build.sh run [game arguments]  install what is missing, build, run roadmangler2 on the sample data
#   ./build.sh test                  install what is missing, build, run every test, then again under ASan+UBSan
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make pkg-config libsdl2-dev libtiff-dev zlib1g-dev googletest libgtest-dev libgmock-dev libbenchmark-dev)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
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

case "${1:-}" in
  run)
    shift
    install_missing
    build build
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
      echo "No display: running headless (SDL_VIDEODRIVER=dummy); stop it with Ctrl-C."
      export SDL_VIDEODRIVER=dummy
    fi
    exec ./build/bin/roadmangler2 "$@"
    ;;
  test)
    install_missing
    build build
    ctest --test-dir build --output-on-failure -j "$jobs"
    build build-asan -DRM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
    ;;
  *)
    echo "usage: $0 run [game arguments] | test" >&2
    exit 2
    ;;
esac
