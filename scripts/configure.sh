#!/usr/bin/env bash
# Configures build/ the one way every script here uses it (scripts/run.sh and scripts/test.sh), so
# that whichever runs second reuses what the first compiled: Ninja, RelWithDebInfo optimised
# without debug information (no test or render reads it, and it costs build time).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" >/dev/null
