# shellcheck shell=bash
# Sourced by the CI scripts: `step NAME` prints NAME with the seconds since
# the first script of the run began, so a script run alone times itself.
: "${QUARZEL_CI_START:=$(date +%s)}"
export QUARZEL_CI_START
step() { echo "== $* (at $(($(date +%s) - QUARZEL_CI_START)) s)"; }
