#!/usr/bin/env bash
# Configures and builds into build/ (or the folder named by QUARZEL_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
build=${QUARZEL_BUILD:-build}
cmake -S . -B "$build" -G Ninja ${QUARZEL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" "$@"
