#!/usr/bin/env bash
# Configures and builds into build/ (or the folder named by QUARZEL_BUILD),
# warnings as errors. QUARZEL_TESTING=OFF leaves the tests out, and with
# them every package they need.
set -euo pipefail
cd "$(dirname "$0")/.."
testing=${QUARZEL_TESTING:-ON}
if [ "$testing" = OFF ]; then
    bash tools/setup.sh viewer
else
    bash tools/setup.sh all
fi
build=${QUARZEL_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DQUARZEL_WERROR=ON -DBUILD_TESTING="$testing" \
    ${QUARZEL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" "$@"
