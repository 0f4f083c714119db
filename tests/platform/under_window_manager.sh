#!/usr/bin/env bash
# Runs a display test program on a private Xvfb with openbox managing it, as
# on a desktop: frames around windows, placement and focus by the manager.
set -euo pipefail
program=$1
shift

home=$(mktemp -d)
exec 3> >(cat >"$home/display")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
cleanup() {
    [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

for _ in $(seq 300); do
    [ -s "$home/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$home/display")"
XDG_CONFIG_HOME="$home" openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# The manager is ready once it announces itself on the root window.
for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
"$program" "$@"
