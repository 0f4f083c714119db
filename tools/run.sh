#!/usr/bin/env bash
# Builds the viewer and runs it from the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh --target quarzel-inspect
exec "${QUARZEL_BUILD:-build}/tools/quarzel-inspect" data/kelvora.3ds
