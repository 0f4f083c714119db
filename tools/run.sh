#!/usr/bin/env bash
# Builds the viewer and runs it from the repository root, where its data/ is.
set -euo pipefail
cd "$(dirname "$0")/.."
QUARZEL_TESTING=OFF bash tools/build.sh --target quarzel
exec "${QUARZEL_BUILD:-build}/app/quarzel"
