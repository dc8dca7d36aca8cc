#!/usr/bin/env bash
# Sets up, builds and runs every test: the engine and tool tests, then the engine tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the tests that use two threads
# (tests/core/*_threads_test.cpp) under ThreadSanitizer, and the golden renders of the exact-math
# build (library functions in place of the shared approximations) against their references.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage prints its time when it ends, and the run ends with all of them: wall seconds, and the
# CPU seconds of the processes it ran (what a machine with fewer cores pays, divided by its cores).
stage_times=()
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
# Sets cpu_seconds to the CPU seconds of the finished child processes so far (in this shell: a
# command substitution would read its own, empty, record).
cpu_now() {
  times >"$times_file"
  cpu_seconds=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$times_file")
}
stage() {
  local name=$1 start=$SECONDS cpu_start
  cpu_now
  cpu_start=$cpu_seconds
  shift
  echo "== $name"
  "$@"
  cpu_now
  local wall=$((SECONDS - start)) cpu=$((cpu_seconds - cpu_start))
  stage_times+=("$(printf '%6d s %7d CPU s  %s' "$wall" "$cpu" "$name")")
  echo "-- $name: $wall s, $cpu CPU s"
}

setup() {
  scripts/setup.sh --tests
  # The browser driver of the editor's page test, at the version the lock file names.
  npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
}
stage "setup" setup

jobs=$(nproc 2>/dev/null || echo 2)
# No debug information in the optimised builds here: it costs build time and no test reads it
# (scripts/configure.sh configures build/ the same way).
nodebug=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
# The sanitizer builds keep line tables only (-g1): enough for the reports' stack traces, and much
# less to compile and link than full debug information.
sandebug=(-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1")

build() {
  scripts/configure.sh
  cmake --build build -j "$jobs"
}
stage "build" build
stage "tests" ctest --test-dir build --output-on-failure -j "$jobs"

asan_build() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELORIN_SANITIZE=ON "${sandebug[@]}" >/dev/null
  cmake --build build-asan -j "$jobs"
}
stage "engine tests under ASan/UBSan: build" asan_build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  stage "engine tests under ASan/UBSan" ctest --test-dir build-asan --output-on-failure -j "$jobs" -L core

tsan_build() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELORIN_TSAN=ON "${sandebug[@]}" >/dev/null
  cmake --build build-tsan -j "$jobs"
}
stage "tests that use two threads under TSan: build" tsan_build
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  stage "tests that use two threads under TSan" ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads

exact_build() {
  cmake -S . -B build-exact -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORIN_EXACT_MATH=ON -DVELORIN_BUILD_TOOLS=OFF \
    "${nodebug[@]}" >/dev/null
  cmake --build build-exact -j "$jobs" --target golden_render_test
}
stage "golden renders of the exact-math build: build" exact_build
stage "golden renders of the exact-math build against their references" build-exact/tests/golden_render_test

echo "== stage times"
printf '%s\n' "${stage_times[@]}"
