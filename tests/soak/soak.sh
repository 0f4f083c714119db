#!/usr/bin/env bash
# Soak run of the real viewer under an X server of its own: F4 switches, a
# long run of frames, then F12 held until the screenshot series is full and
# beyond. Prints resident memory and open descriptors at the start and the
# end and fails when either grew past its tolerance, when a screenshot file
# changed after it was written, or when Escape does not end the program with
# status 0.
#
#   tests/soak/soak.sh PATH-TO-quarzel
#
# SOAK_SWITCHES (50), SOAK_FRAMES (100000) and SOAK_SHOTS (999, the whole
# series) make shorter runs for trying the script.
set -euo pipefail

binary=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../data" && pwd)
switches=${SOAK_SWITCHES:-50}
target_frames=${SOAK_FRAMES:-100000}
shots=${SOAK_SHOTS:-999}
# Resident memory may move by allocator and driver caches: the end may exceed
# the start by 10 % or 16 MiB, whichever is larger. Descriptors must match.
rss_slack_percent=10
rss_slack_kib=16384

root=$(mktemp -d -t quarzel-soak-XXXXXX)
run="$root/run"
mkdir -p "$run"
cp -r "$data" "$run/data"
printf 'fullscreen = n\nlanguage = 0\n' >"$run/data/init.txt"

xvfb=
program=
cleanup() {
    if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; fi
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    # The series takes gigabytes; the logs stay when the run failed.
    rm -f "$run"/screen*.bmp
    if [ "${failed:-1}" = 0 ]; then rm -rf "$root"; else echo "kept: $root"; fi
}
trap cleanup EXIT

fail() {
    echo "soak: FAILED: $*" >&2
    failed=1
    exit 1
}

cc -O2 -Wall -Wextra -Werror -shared -fPIC -o "$root/frame_counter.so" \
    "$here/frame_counter.c" -ldl

# The server picks a free display number and reports it on descriptor 3.
# 1024 x 768 keeps the series (whole-screen captures) near 2.4 GB.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$root/display" \
    >"$root/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$root/display" ] && break; sleep 0.1; done
[ -s "$root/display" ] || fail "Xvfb did not start"
DISPLAY=":$(tr -dc 0-9 <"$root/display")"
export DISPLAY

# The program gets descriptors 0 to 2 and the frame count's 9, nothing else
# of this shell.
: >"$root/frames"
(
    cd "$run"
    for fd in "/proc/$BASHPID/fd/"*; do
        fd=${fd##*/}
        [ "$fd" -gt 2 ] && { eval "exec $fd>&-" 2>/dev/null || true; }
    done
    export SDL_VIDEODRIVER=x11 LD_PRELOAD="$root/frame_counter.so"
    exec "$binary" 9>"$root/frames" >"$root/stdout.txt" 2>"$root/stderr.txt"
) &
program=$!

frames() { local n; n=$(tr -dc 0-9 <"$root/frames"); echo "${n:-0}"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$program/status"; }
fd_count() { find "/proc/$program/fd" -mindepth 1 -maxdepth 1 | wc -l; }
# The screenshot files, in name order (the names are fixed-width numbers).
screenshots() { (cd "$run" && shopt -s nullglob && for f in screen*.bmp; do echo "$f"; done); }
screenshot_count() { screenshots | grep -c . || true; }
alive() { kill -0 "$program" 2>/dev/null; }

# The id of the viewable window titled exactly "Quarzel" other than $1.
window_other_than() {
    local id
    for id in $(xdotool search --onlyvisible --name '^Quarzel$' 2>/dev/null); do
        [ "$id" != "${1:-}" ] && { echo "$id"; return 0; }
    done
    return 1
}

wait_for_window_other_than() {
    local id
    for _ in $(seq 300); do
        alive || fail "the program ended while a window was awaited"
        if id=$(window_other_than "${1:-}"); then echo "$id"; return 0; fi
        sleep 0.1
    done
    fail "no new window titled Quarzel within 30 s"
}

wait_for_frames() {
    local goal=$1 last=-1 still=0 now
    while now=$(frames) && [ "$now" -lt "$goal" ]; do
        alive || fail "the program ended at frame $now"
        if [ "$now" = "$last" ]; then
            still=$((still + 1))
            [ "$still" -lt 600 ] || fail "no frame for 60 s at frame $now"
        else
            still=0
            last=$now
        fi
        sleep 0.1
    done
}

# No window manager moves the focus; the key goes to the focused window.
# Frames drain all waiting messages first, so a key is held long enough for
# a frame to see it.
press() { xdotool windowfocus --sync "$1" keydown "$2" sleep 0.15 keyup "$2"; }

window=$(wait_for_window_other_than "")
wait_for_frames 300
start_rss=$(rss_kib)
start_fds=$(fd_count)
start_frames=$(frames)
echo "start:  frame $start_frames, VmRSS $start_rss KiB, $start_fds open descriptors"

began=$SECONDS
for _ in $(seq "$switches"); do
    before=$(frames)
    press "$window" F4
    window=$(wait_for_window_other_than "$window")
    # The rebuilt scene draws again.
    wait_for_frames $((before + 20))
done
echo "after $switches F4 switches ($((SECONDS - began)) s): frame $(frames)," \
    "VmRSS $(rss_kib) KiB, $(fd_count) open descriptors"

began=$SECONDS
while [ "$(frames)" -lt "$target_frames" ]; do
    wait_for_frames $(($(frames) + 10000 < target_frames ? $(frames) + 10000 : target_frames))
    echo "  frame $(frames) ($((SECONDS - began)) s), VmRSS $(rss_kib) KiB"
done
echo "after $target_frames frames: VmRSS $(rss_kib) KiB, $(fd_count) open descriptors"

# F12 held: one screenshot per frame. Each file is recorded (size, time,
# hash) once the writer has moved past it; it must never change again.
declare -A seen
fingerprint() { echo "$(stat -c '%s %.9Y' "$run/$1") $(sha256sum <"$run/$1" | cut -c1-64)"; }
record_finished() {
    local files newest file
    mapfile -t files < <(screenshots)
    [ "${#files[@]}" -gt 0 ] || return 0
    newest=${files[-1]}
    for file in "${files[@]}"; do
        [ -z "${seen[$file]:-}" ] || continue
        [ "$file" != "$newest" ] || [ "${1:-}" = all ] || continue
        seen[$file]=$(fingerprint "$file")
    done
}
began=$SECONDS
xdotool windowfocus --sync "$window" keydown F12
while [ "$(screenshot_count)" -lt "$shots" ]; do
    alive || fail "the program ended while F12 was held"
    [ $((SECONDS - began)) -lt 1800 ] || fail "the series did not fill within 30 min"
    record_finished
    sleep 0.5
done
# Held on with the series full: every further frame must find no free name.
full_at=$(frames)
[ "$shots" -lt 999 ] || wait_for_frames $((full_at + 300))
xdotool keyup F12
sleep 1
record_finished all
count=$(screenshot_count)
echo "F12 held $((SECONDS - began)) s: $count screenshot files, $(($(frames) - full_at))" \
    "frames after $shots were there"
if [ "$shots" -ge 999 ]; then
    [ "$count" = 999 ] || fail "$count screenshot files, expected the series of 999"
else
    [ "$count" -ge "$shots" ] || fail "$count screenshot files, expected $shots"
fi
changed=0
for file in "${!seen[@]}"; do
    [ "$(fingerprint "$file")" = "${seen[$file]}" ] || { echo "changed: $file" >&2; changed=$((changed + 1)); }
done
[ "${#seen[@]}" = "$count" ] || fail "${#seen[@]} files recorded, expected $count"
[ "$changed" = 0 ] || fail "$changed screenshot files changed after they were written"

end_rss=$(rss_kib)
end_fds=$(fd_count)
end_frames=$(frames)
echo "end:    frame $end_frames, VmRSS $end_rss KiB, $end_fds open descriptors"

press "$window" Escape
for _ in $(seq 300); do alive || break; sleep 0.1; done
alive && fail "Escape did not end the program within 30 s"
status=0
wait "$program" || status=$?
program=
echo "exit status $status"

slack=$((start_rss * rss_slack_percent / 100))
[ "$slack" -gt "$rss_slack_kib" ] || slack=$rss_slack_kib
[ "$status" = 0 ] || fail "exit status $status"
[ "$end_fds" = "$start_fds" ] || fail "open descriptors went from $start_fds to $end_fds"
[ "$end_rss" -le $((start_rss + slack)) ] ||
    fail "VmRSS went from $start_rss KiB to $end_rss KiB (allowed: +$slack KiB)"
[ "$end_frames" -ge "$target_frames" ] || fail "only $end_frames frames"
failed=0
echo "soak: passed: $switches switches, $end_frames frames, $count screenshots;" \
    "VmRSS $start_rss -> $end_rss KiB (allowed +$slack), descriptors $start_fds -> $end_fds"
