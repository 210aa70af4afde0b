#!/usr/bin/env bash
# Builds the panel as it was at a commit, for a benchmark's baseline, and
# prints the path of its vedrik. The commit's tree is unpacked (git archive)
# into build-baseline/<commit>/src and built there, panel only, as
# scripts/bench.sh builds this tree (optimised, with debug information); the
# working tree and its branches are left as they are.
#   bash scripts/baseline.sh [COMMIT]     # default: 621e2c8
# 621e2c8 is the build before the console got threads of its own and a
# stream's frames were limited: the baseline of stream_bench's frames.
set -euo pipefail
cd "$(dirname "$0")/.."

commit=$(git rev-parse --short "${1:-621e2c8}^{commit}")
dir="build-baseline/$commit"
if [ ! -x "$dir/build/vedrik" ]; then
    rm -rf "$dir/src"
    mkdir -p "$dir/src"
    git archive "$commit" | tar -x -C "$dir/src"
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEDRIK_TESTS=OFF -DVEDRIK_BENCH=OFF \
        >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
    cmake --build "$dir/build" -j "$(nproc 2>/dev/null || echo 2)" --target vedrik >"$dir/build.log" 2>&1 ||
        { tail -n 60 "$dir/build.log"; exit 1; }
fi
echo "$PWD/$dir/build/vedrik"
