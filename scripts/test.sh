#!/usr/bin/env bash
# Sets up, builds and runs every test: the engine and tool tests, then the engine tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the tests that use two threads
# (tests/core/*_threads_test.cpp) under ThreadSanitizer, and the golden renders of the exact-math
# build (library functions in place of the shared approximations) against their references.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --tests
# The browser driver of the editor's page test, at the version the lock file names.
npm ci --prefix tests/web --no-audit --no-fund --loglevel=error

jobs=$(nproc 2>/dev/null || echo 2)

echo "== build"
# No debug information in the optimised builds here: it costs build time and no test reads it.
nodebug=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${nodebug[@]}" >/dev/null
cmake --build build -j "$jobs"

echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== engine tests under ASan/UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELORIN_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L core

echo "== tests that use two threads under TSan"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELORIN_TSAN=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads

echo "== golden renders of the exact-math build against their references"
cmake -S . -B build-exact -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORIN_EXACT_MATH=ON -DVELORIN_BUILD_TOOLS=OFF "${nodebug[@]}" >/dev/null
cmake --build build-exact -j "$jobs" --target golden_render_test
build-exact/tests/golden_render_test
