#!/usr/bin/env bash
# Builds the Debian package from a Release build in build-release/ (or the
# folder named by QUARZEL_BUILD) and checks it: the files a desktop needs
# are in it, its dependencies name SDL2 and the image libraries,
# and the desktop entry, the MIME type and the AppStream metainfo pass their
# validators.
set -euo pipefail
cd "$(dirname "$0")/.."
export QUARZEL_BUILD=${QUARZEL_BUILD:-build-release}
export QUARZEL_TESTING=${QUARZEL_TESTING:-OFF}
QUARZEL_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Release ${QUARZEL_CMAKE_ARGS:-}" bash tools/build.sh
# The checks below need tools the viewer's build does not.
bash tools/setup.sh all
failed=0
fail() {
    echo "package: $*" >&2
    failed=1
}
(cd "$QUARZEL_BUILD" && cpack -G DEB >/dev/null 2>&1) || fail "cpack"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$QUARZEL_BUILD/CMakeCache.txt")
deb="$QUARZEL_BUILD/quarzel_${version}_$(dpkg --print-architecture).deb"

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for file in bin/quarzel bin/quarzel-inspect \
    share/quarzel/init.txt share/quarzel/font.bmp share/quarzel/kelvora.3ds \
    share/quarzel/rock.bmp share/quarzel/quartz.png \
    share/applications/quarzel.desktop share/mime/packages/quarzel.xml \
    share/metainfo/io.quarzel.Viewer.metainfo.xml \
    share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/quarzel.png \
    share/man/man1/quarzel.1 share/man/man1/quarzel-inspect.1; do
    grep -qx "./usr/$file" <<<"$contents" || fail "no /usr/$file in $deb"
done
depends=$(dpkg-deb -f "$deb" Depends)
for package in libsdl2-2.0-0 libspng0 libjpeg62-turbo libgif7; do
    grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
# The program decodes and encodes images without SDL2_image.
! grep -Eq "(^|, )libsdl2-image" <<<"$depends" || fail "Depends names SDL2_image: $depends"

desktop-file-validate tools/desktop/quarzel.desktop || fail "desktop entry"
appstreamcli validate --no-net tools/desktop/io.quarzel.Viewer.metainfo.xml >/dev/null ||
    fail "metainfo"
# The MIME package must compile, and a model must come out as its type.
mime=$(mktemp -d)
trap 'rm -rf "$mime"' EXIT
mkdir -p "$mime/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml tools/desktop/quarzel.xml "$mime/mime/packages/"
XDG_DATA_DIRS=$mime update-mime-database "$mime/mime" 2>&1 | grep . && fail "MIME package"
grep -q '^image/x-3ds$' "$mime/mime/types" || fail "no image/x-3ds in the MIME database"
grep -q 'image/x-3ds:\*\.3ds' "$mime/mime/globs" || fail "no *.3ds glob for image/x-3ds"

[ "$failed" -eq 0 ] || exit 1
echo "$deb: $(stat -c %s "$deb") bytes; Depends: $depends"
