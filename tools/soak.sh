#!/usr/bin/env bash
# Builds the viewer and runs the soak test of tests/soak/soak.sh against it:
# 50 F4 switches, 100,000 frames and the full screenshot series under a
# private Xvfb, with memory and descriptors compared at start and end. Takes
# about twenty minutes; it is not part of tools/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh --target quarzel
exec bash tests/soak/soak.sh "${QUARZEL_BUILD:-build}/app/quarzel"
