#!/usr/bin/env bash
# The main job: sets up, builds, and renders the built-in phrase (or the MIDI file and options
# given as arguments) to a WAV file with velorin-render.
#   scripts/run.sh                          -> velorin.wav from the built-in phrase
#   scripts/run.sh song.mid -o song.wav --set filter_model=SVF
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target velorin-render
exec build/velorin-render "$@"
