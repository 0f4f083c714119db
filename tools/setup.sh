#!/usr/bin/env bash
# Installs the Debian packages that are missing: `viewer` those that build
# and run the viewer and quarzel-inspect, `all` (the default) those and what
# the tests, benchmarks, fuzz targets and package checks add.
# As root it runs apt-get itself; otherwise it prints the one line to run.
set -euo pipefail

viewer_packages=(
    cmake ninja-build g++ pkg-config
    libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libx11-dev
    libopengl-dev # CMake's GLVND OpenGL target is libOpenGL.so
    libspng-dev libjpeg-dev libgif-dev # the image decoders and the PNG writer
    xfonts-base # SDL's X11 message boxes need X's core fonts
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
    libsdl2-image-dev # the tests read and write their pictures with it
    xvfb xauth xdotool x11-utils imagemagick openbox
    weston # the native Wayland tests, nested in Xvfb
    clang libclang-rt-14-dev
    libsdl2-ttf-dev fonts-dejavu-core
    dpkg-dev file desktop-file-utils appstream
    tumbler dbus # the real thumbnail service, on a private session bus
    xdg-utils libfile-mimeinfo-perl libglib2.0-bin shared-mime-info # how desktops resolve .3ds files
)

case "${1:-all}" in
viewer) packages=("${viewer_packages[@]}") ;;
all) packages=("${viewer_packages[@]}" "${test_packages[@]}") ;;
*)
    echo "usage: tools/setup.sh [viewer|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
