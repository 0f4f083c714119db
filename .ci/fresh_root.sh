#!/usr/bin/env bash
# A new user's Debian 12, three times over, each in its own root made by
# `debootstrap --variant=minbase bookworm` and nothing else:
#   - the README's test command (the second command line of its first code
#     block) in a clone of the commit under test: it must pass;
#   - the README's run command (the first) in another: the viewer must come
#     up, draw, and still run 20 s later, under xvfb-run;
#   - the Debian package, `apt-get install ./quarzel_*.deb` in a third: its
#     --version, its --render without a display, and the viewer from an
#     empty folder for 10 s under xvfb-run.
# The base comes from the mirror the machine's apt uses and is kept, as a
# tarball in QUARZEL_CI_CACHE (/var/cache/quarzel-ci), for 30 days.
#
# The roots share the machine's /tmp: a chroot shares its network namespace,
# and with it the abstract sockets of X servers, so display numbers must be
# taken where the machine's X servers take theirs. The viewers' X server is
# the machine's own: installing xvfb in their roots would pull in
# libgl1-mesa-dri and hide its absence from the viewer's list.
#
# Usage: .ci/fresh_root.sh [DEB]; without DEB, tools/package.sh builds one.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/step.sh

suite=bookworm
cache=${QUARZEL_CI_CACHE:-/var/cache/quarzel-ci}
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

fail() {
    echo "fresh root: $*" >&2
    exit 1
}

# in_root ROOT [NAME=VALUE...] COMMAND...: COMMAND as root in ROOT, with an
# environment of its own and the machine's proxy, if any. root_command sets
# the command line alone, for a process to start in the background.
root_command() {
    command=(chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 PATH="$path"
        ${http_proxy:+http_proxy="$http_proxy"} ${https_proxy:+https_proxy="$https_proxy"}
        ${no_proxy:+no_proxy="$no_proxy"})
}
in_root() {
    local command
    root_command "$1"
    shift
    "${command[@]}" "$@"
}

# The id of the viewable window named exactly NAME, waiting up to TIMEOUT
# seconds while process PID runs. xdotool's --name misses SDL's UTF-8 names,
# so every window's name is compared.
wait_window() {
    local name=$1 pid=$2 deadline=$((SECONDS + $3)) id
    while [ $SECONDS -lt $deadline ] && kill -0 "$pid" 2>/dev/null; do
        for id in $(xdotool search --onlyvisible --class '' 2>/dev/null); do
            if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$name" ]; then
                echo "$id"
                return 0
            fi
        done
        sleep 0.5
    done
    return 1
}

# watch ROOT SECONDS DIR COMMAND, on the X server of xvfb-run: COMMAND in
# DIR of ROOT must show the mode question, then, answered No, draw the model
# in its window and still run SECONDS later, with no other window open;
# SIGTERM must then end it with status 0.
watch() {
    local root=$1 seconds=$2 dir=$3 run=$4 command viewer id names colours status
    root_command "$root"
    # Started as a plain command, so that $! is the viewer's process.
    "${command[@]}" DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" bash -c "cd $dir && exec $run" &
    viewer=$!
    # A run command builds first.
    if ! id=$(wait_window "Start FullScreen?" "$viewer" 3600); then
        kill -0 "$viewer" 2>/dev/null || { status=0 && wait "$viewer" || status=$?; }
        fail "no mode question from '$run' (its status: ${status:-still running})"
    fi
    xdotool windowfocus --sync "$id" key Escape
    wait_window Quarzel "$viewer" 120 >/dev/null || fail "no Quarzel window from '$run'"
    sleep "$seconds"
    kill -0 "$viewer" 2>/dev/null || fail "'$run' ended within $seconds s of its window"
    # Unnamed windows are no one's boxes.
    names=$(for id in $(xdotool search --onlyvisible --class ''); do
        xdotool getwindowname "$id"
    done | grep . || true)
    [ "$names" = Quarzel ] || fail "windows after $seconds s: ${names//$'\n'/, }"
    colours=$(import -window root -depth 8 png:- | convert png:- -format %k info:)
    [ "$colours" -ge 64 ] || fail "$colours colours on the screen: no model drawn"
    kill -TERM "$viewer"
    status=0
    wait "$viewer" || status=$?
    [ "$status" -eq 0 ] || fail "'$run' ended with status $status on SIGTERM"
    echo "'$run': up for $seconds s, $colours colours on the screen, status 0 on SIGTERM"
}

if [ "${1:-}" = --watch ]; then
    shift
    watch "$@"
    exit
fi

[ "$(id -u)" -eq 0 ] || fail "debootstrap, chroot and mount need root"
command -v debootstrap >/dev/null || {
    echo "Installing: debootstrap" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null ||
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null; }
}
bash tools/setup.sh all # git, xvfb-run, xdotool and ImageMagick drive the roots
deb=${1:-}
if [ -z "$deb" ]; then
    bash tools/package.sh
    debs=(build-release/quarzel_*.deb)
    deb=${debs[-1]}
fi
[ -f "$deb" ] || fail "no package $deb"
commit=$(git rev-parse HEAD)

work=$(mktemp -d /var/tmp/quarzel-fresh-root.XXXXXX)
partial=
xserver=

# Ends what runs in the roots, unmounts what is mounted under them (last
# mounted first) and removes them, however the script ends.
cleanup() {
    local status=$? signal pid root found mount
    trap - EXIT INT TERM HUP
    set +e
    [ -n "$xserver" ] && kill -TERM -- "-$xserver" 2>/dev/null
    for signal in TERM KILL; do
        found=0
        for pid in /proc/[0-9]*; do
            root=$(readlink "$pid/root" 2>/dev/null) || continue
            case $root in "$work"/*)
                kill -s "$signal" "${pid#/proc/}" 2>/dev/null && found=1 ;;
            esac
        done
        [ $found -eq 0 ] && break
        sleep 2
    done
    while mount=$(awk -v w="$work/" 'index($5, w) == 1 { m = $5 } END { print m }' /proc/self/mountinfo) &&
        [ -n "$mount" ]; do
        umount "$mount" 2>/dev/null || umount -l "$mount" || break
    done
    if [ -n "$mount" ]; then
        echo "fresh root: $mount is still mounted; $work is left" >&2
        status=1
    else
        rm -rf --one-file-system "$work"
    fi
    [ -n "$partial" ] && rm -f "$partial"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The first URI that the machine's apt sources give for the suite, from
# one-line and deb822 files alike.
debian_mirror() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -r "$f" ] || continue
        awk -v suite="$suite" '$1 == "deb" {
            i = 2
            if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
            if ($(i + 1) == suite) print $i
        }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -r "$f" ] || continue
        awk -v suite="$suite" 'BEGIN { RS = ""; FS = "\n" } {
            types = uris = suites = ""; enabled = "yes"
            for (j = 1; j <= NF; j++) {
                if ($j ~ /^[#[:space:]]/ || !(n = index($j, ":"))) continue
                key = tolower(substr($j, 1, n - 1)); value = " " substr($j, n + 1) " "
                gsub(/[[:space:]]+/, " ", value)
                if (key == "types") types = value
                else if (key == "uris") uris = value
                else if (key == "suites") suites = value
                else if (key == "enabled") enabled = tolower(value)
            }
            if (types ~ / deb / && index(suites, " " suite " ") && enabled !~ / no /) {
                split(uris, u, " "); print u[1]
            }
        }' "$f"
    done
}

# Mount TYPE SOURCE TARGET, or bind SOURCE TARGET, private so that nothing
# mounted in a root shows outside it.
mount_in() {
    mount -t "$1" "$2" "$3"
}
bind_in() {
    mount --bind "$1" "$2"
    mount --make-private "$2"
}

# new_root NAME: a root from the base, with the machine's name servers, apt
# proxy and /tmp, and the file systems that builds and tests use.
new_root() {
    root=$work/$1
    mkdir "$root"
    tar -C "$root" --numeric-owner -xzf "$base"
    rm -f "$root/etc/resolv.conf"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    local conf
    for conf in /etc/apt/apt.conf /etc/apt/apt.conf.d/*; do
        [ -f "$conf" ] && grep -qi '::proxy' "$conf" && cp "$conf" "$root/etc/apt/apt.conf.d/"
    done
    mount_in proc proc "$root/proc"
    mount_in sysfs sysfs "$root/sys"
    bind_in /dev "$root/dev"
    bind_in /dev/pts "$root/dev/pts"
    mount_in tmpfs tmpfs "$root/dev/shm"
    bind_in /tmp "$root/tmp"
}

# The commit under test, cloned as a user would have it, into /root/quarzel.
clone_into() {
    git clone -q --no-checkout "$PWD" "$1/root/quarzel"
    git -C "$1/root/quarzel" fetch -q "$PWD" "$commit"
    git -C "$1/root/quarzel" -c advice.detachedHead=false checkout -q --detach "$commit"
}

# under_xvfb ROOT SECONDS DIR COMMAND: watch, on an X server of xvfb-run on
# this machine, in its own session so that cleanup can end all of it.
under_xvfb() {
    setsid xvfb-run -a -s "-screen 0 1280x1024x24" bash .ci/fresh_root.sh --watch "$@" &
    xserver=$!
    wait "$xserver"
    xserver=
}

step "fresh root: the Debian $suite minbase base"
mirror=$(debian_mirror)
mirror=${mirror%%$'\n'*}
[ -n "$mirror" ] || fail "no deb source for $suite in the machine's apt sources"
# debootstrap fetches with wget, which knows no apt configuration.
eval "$(apt-config shell apt_proxy Acquire::http::Proxy)"
[ -n "${apt_proxy:-}" ] && [ -z "${http_proxy:-}" ] && export http_proxy=$apt_proxy
base=$cache/$suite-minbase-$(dpkg --print-architecture)-$(printf %s "$mirror" | sha256sum | cut -c1-12).tar.gz
if [ -z "$(find "$base" -mtime -30 2>/dev/null)" ]; then
    mkdir -p "$cache"
    debootstrap --variant=minbase "$suite" "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap from $mirror failed"; }
    # A tarball is only ever complete under its name.
    partial=$base.partial.$$
    tar -C "$work/base" --numeric-owner -czf "$partial" .
    mv -f "$partial" "$base"
    partial=
    rm -rf --one-file-system "$work/base"
    echo "made from $mirror"
else
    echo "cached, made from $mirror on $(date -u -r "$base" +%F)"
fi

mapfile -t commands < <(awk '/^```/ { if (inside) exit; inside = 1; next }
    inside { sub(/[[:space:]]+#.*$/, ""); sub(/^[[:space:]]+/, ""); if ($0 != "" && $0 !~ /^#/) print }' README.md)
[ ${#commands[@]} -ge 2 ] || fail "README.md's first code block has no two commands"
run_command=${commands[0]}
test_command=${commands[1]}

step "fresh root: the README's run command, $run_command"
new_root run
clone_into "$root"
under_xvfb "$root" 20 /root/quarzel "$run_command"

step "fresh root: the README's test command, $test_command"
new_root test
clone_into "$root"
in_root "$root" bash -c "cd /root/quarzel && $test_command"

step "fresh root: apt-get install ./$(basename "$deb")"
new_root package
cp "$deb" "$root/root/"
in_root "$root" DEBIAN_FRONTEND=noninteractive bash -c \
    "cd /root && apt-get update -qq && apt-get install -y -qq ./$(basename "$deb") >/dev/null"
version=$(basename "$deb" | cut -d_ -f2)
printed=$(in_root "$root" quarzel --version)
grep -qF "$version" <<<"$printed" || fail "quarzel --version printed '$printed', not $version"
echo "quarzel --version: $printed"
in_root "$root" bash -c "cd /root && quarzel --render render.png"
header=$(od -An -tx1 -N24 "$root/root/render.png" | tr -d ' \n')
# The PNG signature, then the IHDR chunk: 800 x 600.
[ "$header" = 89504e470d0a1a0a0000000d494844520000032000000258 ] ||
    fail "quarzel --render wrote no 800 x 600 PNG: $header"
colours=$(convert "$root/root/render.png" -format %k info:)
[ "$colours" -ge 64 ] || fail "quarzel --render drew $colours colours: no model"
echo "quarzel --render: an 800 x 600 PNG of $colours colours"
mkdir "$root/root/empty"
under_xvfb "$root" 10 /root/empty quarzel

step "fresh root: done"
