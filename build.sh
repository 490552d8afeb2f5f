#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs the game or the tests.
#   ./build.sh run [game arguments]  install what is missing, build the programs and their data (no tests)
#                                    in build-run, run roadmangler2 on the sample data
#   ./build.sh test                  install what is missing, check the format, build with g++ (warnings as
#                                    errors, benchmarks too), run every test, build with clang under
#                                    ASan+UBSan, run every test again with leak checking and compile the
#                                    fuzz targets there; prints each stage's time
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make pkg-config git libsdl2-dev libtiff-dev zlib1g-dev libavformat-dev libavcodec-dev
          libswscale-dev googletest libgtest-dev libgmock-dev libbenchmark-dev)
test_packages=(clang clang-format libclang-rt-14-dev ninja-build lld iproute2 xvfb xdotool)

install_missing() {  # install_missing [package...]
  local missing=()
  for p in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  with_package_lock $sudo apt-get update -qq
  with_package_lock $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# with_package_lock command...: runs a package manager command; while another
# program (an unattended upgrade, a second build) holds the package manager's
# lock, says so and tries again every few seconds, for at most
# RM_PACKAGE_LOCK_WAIT seconds (default 600).
with_package_lock() {
  local limit=${RM_PACKAGE_LOCK_WAIT:-600} pause=${RM_PACKAGE_LOCK_PAUSE:-5} waited=0 errors status
  errors=$(mktemp)
  while :; do
    status=0
    LC_ALL=C "$@" 2>"$errors" || status=$?
    if [ $status -ne 0 ] && grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$errors" &&
      [ $waited -lt "$limit" ]; then
      echo "Another program holds the package manager's lock; waiting (${waited} s of at most ${limit} s)" >&2
      sleep "$pause"
      waited=$((waited + pause))
      continue
    fi
    cat "$errors" >&2
    rm -f "$errors"
    [ $status -ne 0 ] && [ $waited -ge "$limit" ] && echo "Gave up waiting for the package manager's lock after ${waited} s" >&2
    return $status
  done
}

jobs=$(nproc 2>/dev/null || echo 2)
test_jobs=$((jobs * 2))

build() {  # build DIR [cmake options]
  local dir="$1"; shift
  # Ninja starts a library's dependants' compiles before the library is
  # linked, so neither core waits at each library; a folder configured before
  # keeps its generator.
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# lld links a test program in half the time of the default linker.
fast_link=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
           -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)

# stage NAME command...: runs one stage of the test command and notes its time.
stage_times=()
stage() {
  local name="$1" start=$SECONDS status=0
  shift
  echo "== $name"
  # A subshell of its own, so that a failing command inside a stage's
  # function stops the stage (set -e does not reach into "cmd || ...").
  set +e
  (set -e; "$@")
  status=$?
  set -e
  stage_times+=("$(printf '%-22s %5d s' "$name" $((SECONDS - start)))$([ $status -eq 0 ] || echo "  FAILED")")
  echo "== $name: $((SECONDS - start)) s"
  return $status
}

print_stage_times() {
  echo "Stage times ($jobs jobs):"
  printf '  %s\n' "${stage_times[@]}"
  echo "  total                  $SECONDS s"
}

# One clang build under ASan+UBSan serves the second test run and the fuzz
# targets (compiled, not run, so that they keep building). Its warnings are
# the g++ build's business. -O1, as the race tests run thousands of frames,
# slow at -O0; line tables are all a sanitizer's report needs.
sanitizer_build() (
  export CC=clang CXX=clang++
  build build-sanitize "${fast_link[@]}" -DRM_SANITIZE=ON -DRM_FUZZ=ON -DRM_FUZZ_COVERAGE=OFF -DRM_TEST_WHOLE_PROGRAMS=ON \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only"
)

# Every C++ file of the tree must be as clang-format writes it (one
# clang-format per batch of files: a process a file took minutes).
check_format() {
  local out status=0 bad
  out=$(git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 -n 64 -P "$jobs" clang-format --dry-run -Werror 2>&1) || status=$?
  [ $status -eq 0 ] && return 0
  bad=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$out" | sort -u | tr '\n' ' ')
  if [ -n "$bad" ]; then
    echo "Not formatted; run: clang-format -i $bad" >&2
  else
    echo "$out" >&2
  fi
  return 1
}

# Sourced (a test does), it only defines its functions.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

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
    trap print_stage_times EXIT
    stage "install" install_missing "${test_packages[@]}"
    stage "format" check_format
    # The programs' optimisation without debug information, a third of a
    # test file's compile time.
    stage "build" build build "${fast_link[@]}" -DRM_WERROR=ON -DRM_BENCHMARKS=ON -DRM_TEST_WHOLE_PROGRAMS=ON \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
    # Twice as many tests as cores: the network tests spend most of their
    # two minutes waiting on the real clock for the other copy and for keys
    # at a player's pace, and a core they leave idle runs another test.
    stage "test" ctest --test-dir build --output-on-failure -j "$test_jobs"
    stage "sanitizer+fuzz build" sanitizer_build
    stage "sanitizer test" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-sanitize --output-on-failure -j "$test_jobs"
    ;;
  *)
    echo "usage: $0 run [game arguments] | test" >&2
    exit 2
    ;;
esac
