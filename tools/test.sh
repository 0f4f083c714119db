#!/usr/bin/env bash
# Builds everything and runs every test. Starts a virtual X server for the
# tests that need a display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
build=${QUARZEL_BUILD:-build}

xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 130); do
        [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
    done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
    done
fi
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
