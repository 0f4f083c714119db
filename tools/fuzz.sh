#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 60), starting from its seed folder fuzz/<target>_seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash tools/setup.sh
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQUARZEL_FUZZ=ON -DQUARZEL_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(cd fuzz && ls *.cpp 2>/dev/null | sed 's/\.cpp$//' | grep '^fuzz_' || true)
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
cmake --build "$build" --target $targets
status=0
for t in $targets; do
    corpus=$(mktemp -d)
    [ -d "fuzz/${t}_seeds" ] && cp -r "fuzz/${t}_seeds/." "$corpus/"
    echo "== $t for ${seconds}s"
    if ! "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/$t-" "$corpus" 2>"$build/$t.log"; then
        tail -n 40 "$build/$t.log"
        status=1
    fi
    grep -E '^stat::number_of_executed_units|^Done' "$build/$t.log" || true
    rm -rf "$corpus"
done
exit $status
