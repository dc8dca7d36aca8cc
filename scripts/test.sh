#!/usr/bin/env bash
# Sets up, builds and runs every test: the engine and tool tests, the engine compiled for aarch64,
# then the engine tests again under AddressSanitizer and UndefinedBehaviorSanitizer, the tests that
# use two threads (tests/core/*_threads_test.cpp) under ThreadSanitizer, and the golden renders of
# the exact-math build (library functions in place of the shared approximations) against their
# references.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage prints its time when it ends, and the run ends with all of them: wall seconds, and the
# CPU seconds of the processes it ran (what a machine with fewer cores pays, divided by its cores).
# A failed stage does not end the run: the stages that do not need it still run (a sanitizer stage
# reports its own faults, and a full run costs no more than a passing one), those that do are
# skipped, and the summary names what failed before the script exits non-zero.
stage_times=()
failed=()
skipped=()
times_file=$(mktemp)
# Sets cpu_seconds to the CPU seconds of the finished child processes so far (in this shell: a
# command substitution would read its own, empty, record).
cpu_now() {
  times >"$times_file"
  cpu_seconds=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$times_file")
}
summary() {
  echo "== stage times"
  ((${#stage_times[@]})) && printf '%s\n' "${stage_times[@]}"
  ((${#skipped[@]})) && printf 'skipped (a stage it needs failed): %s\n' "${skipped[@]}"
  ((${#failed[@]})) && printf 'FAILED: %s\n' "${failed[@]}"
  rm -f "$times_file"
}
# An interrupted or broken run still prints what it has.
trap summary EXIT
# listed NAME ITEM...: whether NAME is one of the items.
listed() {
  local name=$1 item
  shift
  for item in "$@"; do [ "$item" = "$name" ] && return 0; done
  return 1
}
# stage NAME [--needs STAGE] COMMAND...: runs the command with errexit in a subshell of its own.
stage() {
  local name=$1 needs="" start=$SECONDS cpu_start status
  shift
  if [ "${1:-}" = "--needs" ]; then
    needs=$2
    shift 2
  fi
  if [ -n "$needs" ] && listed "$needs" "${failed[@]}" "${skipped[@]}"; then
    echo "== $name: skipped, '$needs' failed"
    skipped+=("$name")
    return 0
  fi
  cpu_now
  cpu_start=$cpu_seconds
  echo "== $name"
  set +e
  (set -e; "$@")
  status=$?
  set -e
  cpu_now
  local wall=$((SECONDS - start)) cpu=$((cpu_seconds - cpu_start)) mark=""
  ((status == 0)) || { failed+=("$name"); mark="  FAILED (exit $status)"; }
  stage_times+=("$(printf '%6d s %7d CPU s  %s%s' "$wall" "$cpu" "$name" "$mark")")
  echo "-- $name: $wall s, $cpu CPU s${mark}"
}

setup() {
  scripts/setup.sh --tests
  # The browser driver of the editor's page test, at the version the lock file names.
  npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
}
stage "setup" setup
# Without its packages nothing else can run.
((${#failed[@]} == 0)) || exit 1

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
stage "tests" --needs build ctest --test-dir build --output-on-failure -j "$jobs"

# The engine for another processor: every core source compiled for aarch64, nothing linked or run,
# so code written for x86 cannot leave its guards unnoticed. Unoptimised: what fails here is a
# header, an intrinsic or an attribute the target lacks, which the parser meets at any level.
aarch64_compile() {
  find core -name '*.cpp' -print0 | sort -z |
    xargs -0 -n 1 -P "$jobs" aarch64-linux-gnu-g++ -std=c++20 -O0 -fno-fast-math -ffp-contract=off -Wall -Wextra \
      -Icore -c -o /dev/null
}
stage "engine compiled for aarch64" aarch64_compile

asan_build() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELORIN_SANITIZE=ON "${sandebug[@]}" >/dev/null
  cmake --build build-asan -j "$jobs"
}
stage "engine tests under ASan/UBSan: build" asan_build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  stage "engine tests under ASan/UBSan" --needs "engine tests under ASan/UBSan: build" ctest --test-dir build-asan --output-on-failure -j "$jobs" -L core

tsan_build() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELORIN_TSAN=ON "${sandebug[@]}" >/dev/null
  cmake --build build-tsan -j "$jobs"
}
stage "tests that use two threads under TSan: build" tsan_build
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  stage "tests that use two threads under TSan" --needs "tests that use two threads under TSan: build" ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads

exact_build() {
  cmake -S . -B build-exact -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORIN_EXACT_MATH=ON -DVELORIN_BUILD_TOOLS=OFF \
    "${nodebug[@]}" >/dev/null
  cmake --build build-exact -j "$jobs" --target golden_render_test
}
stage "golden renders of the exact-math build: build" exact_build
stage "golden renders of the exact-math build against their references" \
  --needs "golden renders of the exact-math build: build" build-exact/tests/golden_render_test

((${#failed[@]} == 0))
