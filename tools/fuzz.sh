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
# The targets run side by side, one process each: the whole run takes about
# the given time on a machine with as many cores as there are targets.
run() {
    local t=$1 corpus
    corpus=$(mktemp -d)
    [ -d "fuzz/${t}_seeds" ] && cp -r "fuzz/${t}_seeds/." "$corpus/"
    local result=0
    "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/$t-" "$corpus" 2>"$build/$t.log" || result=$?
    rm -rf "$corpus"
    return $result
}
pids=()
for t in $targets; do
    echo "== $t for ${seconds}s"
    run "$t" &
    pids+=($!)
done
status=0
i=0
for t in $targets; do
    if ! wait "${pids[$i]}"; then
        echo "== $t found a fault:"
        tail -n 40 "$build/$t.log"
        status=1
    fi
    grep -E '^stat::number_of_executed_units|^Done' "$build/$t.log" | sed "s/^/$t: /" || true
    i=$((i + 1))
done
exit $status
