#!/usr/bin/env bash
# The main job: sets up, builds, and renders the built-in phrase (or the MIDI file and options
# given as arguments) to a WAV file with velorin-render. Paths in the arguments, and the default
# velorin.wav, are taken from the directory it is called from.
#   scripts/run.sh                          -> velorin.wav from the built-in phrase
#   scripts/run.sh song.mid -o song.wav --set filter_model=SVF
set -euo pipefail
caller=$PWD
repo=$(cd "$(dirname "$0")/.." && pwd)
# The help needs no set-up or build where the tool is already built.
for arg in "$@"; do
  if [[ ( "$arg" == -h || "$arg" == --help ) && -x "$repo/build/velorin-render" ]]; then
    exec "$repo/build/velorin-render" --help
  fi
done
cd "$repo"
scripts/setup.sh
scripts/configure.sh
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target velorin-render
cd "$caller"
exec "$repo/build/velorin-render" "$@"
