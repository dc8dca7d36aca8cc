#!/usr/bin/env bash
# Sets up, builds and runs every test: the engine and tool tests, the engine parsed for aarch64,
# then the engine tests again under AddressSanitizer and UndefinedBehaviorSanitizer, the tests that
# use two threads (tests/core/*_threads_test.cpp) under ThreadSanitizer, and the golden renders of
# the exact-math build (library functions in place of the shared approximations) against their
# references.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time, failures and skips, and an interrupt's end of the whole run: scripts/stages.sh.
source scripts/stages.sh

setup() {
  scripts/setup.sh --tests
  # The browser driver of the editor's page test, at the version the lock file names.
  npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
}
stage "setup" setup
# Without its packages nothing else can run.
stages_passed || exit 1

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

# ctest_and_skips DIR ARGS...: CTest in build tree DIR, then the tests it skipped, each with the
# reason it gave (CTest's own output names them only). The report lies beside CTest's log.
ctest_and_skips() {
  local dir=$1 status=0
  shift
  local report
  report=$(realpath -m "$dir/Testing/Temporary/LastTestJUnit.xml")
  rm -f "$report"
  ctest --test-dir "$dir" --output-junit "$report" "$@" || status=$?
  python3 scripts/skipped-tests.py "$report" || true
  return "$status"
}
stage "tests" --needs build ctest_and_skips build --output-on-failure -j "$jobs"

# The engine for another processor: every core source parsed for aarch64, templates instantiated,
# nothing generated, linked or run, so code written for x86 cannot leave its guards unnoticed. What
# fails here is a header, an intrinsic, a builtin or a target attribute the processor lacks, which
# the parser meets; generating the code as well would take twice as long and find nothing more
# (the engine's only inline assembly is empty or behind the same guards). The standard headers most
# engine files include are parsed once, as the engine's own build does (a third of the stage).
aarch64_compile() {
  local flags=(-std=c++20 -fno-fast-math -ffp-contract=off -Wall -Wextra -Icore)
  local pch
  pch=$(mktemp -d)
  printf '#include <%s>\n' algorithm array cmath cstdint cstring limits vector > "$pch/std.h"
  local status=0
  if ! { aarch64-linux-gnu-g++ "${flags[@]}" -x c++-header "$pch/std.h" -o "$pch/std.h.gch" &&
    find core -name '*.cpp' -print0 | sort -z |
    xargs -0 -n 1 -P "$jobs" aarch64-linux-gnu-g++ "${flags[@]}" -include "$pch/std.h" -Winvalid-pch -Werror=invalid-pch -fsyntax-only; }; then
    status=1
  fi
  rm -rf "$pch"
  return $status
}
stage "engine parsed for aarch64" aarch64_compile

asan_build() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELORIN_SANITIZE=ON "${sandebug[@]}" >/dev/null
  cmake --build build-asan -j "$jobs"
}
stage "engine tests under ASan/UBSan: build" asan_build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  stage "engine tests under ASan/UBSan" --needs "engine tests under ASan/UBSan: build" ctest_and_skips build-asan --output-on-failure -j "$jobs" -L core

tsan_build() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELORIN_TSAN=ON "${sandebug[@]}" >/dev/null
  cmake --build build-tsan -j "$jobs"
}
stage "tests that use two threads under TSan: build" tsan_build
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  stage "tests that use two threads under TSan" --needs "tests that use two threads under TSan: build" ctest_and_skips build-tsan --output-on-failure -j "$jobs" -L threads

exact_build() {
  cmake -S . -B build-exact -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORIN_EXACT_MATH=ON -DVELORIN_BUILD_TOOLS=OFF \
    "${nodebug[@]}" >/dev/null
  cmake --build build-exact -j "$jobs" --target golden_render_test
}
stage "golden renders of the exact-math build: build" exact_build
stage "golden renders of the exact-math build against their references" \
  --needs "golden renders of the exact-math build: build" build-exact/tests/golden_render_test

stages_passed
