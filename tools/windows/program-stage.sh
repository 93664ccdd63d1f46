#!/usr/bin/env bash
# The whole Windows program: cross-builds orvanto.exe and orvanto-cli.exe against a cross-built Qt
# prefix (tools/windows/build-qt-prefix.sh), deploys them with their DLLs, plugins and QML modules,
# makes the NSIS installer and runs the end-to-end tests under wine. Without a prefix it says so in
# one line and succeeds. Called by tools/windows-test.sh inside its wine prefix and Xvfb display.
#
# The prefix: $ORVANTO_MINGW_PREFIX, else /opt/orvanto-mingw, else the tarball named by
# $ORVANTO_MINGW_TARBALL or the one tools/windows/build-qt-prefix.sh packs in its work folder
# (/opt/orvanto-mingw-build), unpacked once into build/mingw-prefix.
#   ORVANTO_WINDOWS_APP_BUILD_DIR   build folder (default build/windows-app)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=${ORVANTO_WINDOWS_APP_BUILD_DIR:-$ROOT/build/windows-app}
HOST_BUILD=$ROOT/build/dev

log() { printf '==> %s %s\n' "$(date +%T)" "$*"; }

find_prefix() {
    if [ -n "${ORVANTO_MINGW_PREFIX:-}" ] && [ -d "$ORVANTO_MINGW_PREFIX/lib/cmake/Qt6" ]; then
        echo "$ORVANTO_MINGW_PREFIX"
        return
    fi
    if [ -d /opt/orvanto-mingw/lib/cmake/Qt6 ]; then
        echo /opt/orvanto-mingw
        return
    fi
    local tarball
    tarball=${ORVANTO_MINGW_TARBALL:-}
    if [ -z "$tarball" ]; then
        tarball=$(find "${ORVANTO_MINGW_BUILD_ROOT:-/opt/orvanto-mingw-build}" -maxdepth 1 \
            -name 'orvanto-mingw-*.tar.xz' 2>/dev/null | sort | tail -n 1 || true)
    fi
    if [ -n "$tarball" ] && [ ! -f "$tarball" ]; then
        echo "ORVANTO_MINGW_TARBALL names no file: $tarball" >&2
        tarball=
    fi
    if [ -n "$tarball" ]; then
        local cache=$ROOT/build/mingw-prefix
        local stamp
        stamp="$cache/.unpacked-$(basename "$tarball")-$(stat -c %Y "$tarball")"
        if [ ! -f "$stamp" ]; then
            rm -rf "$cache"
            mkdir -p "$cache"
            tar -C "$cache" -xJf "$tarball" >&2
            touch "$stamp"
        fi
        echo "$cache/orvanto-mingw"
    fi
}

PREFIX=$(find_prefix)
if [ -z "$PREFIX" ]; then
    echo "Windows program stage skipped: no cross-built Qt; build it with tools/windows/build-qt-prefix.sh"
    exit 0
fi
stage_start=$SECONDS
log "Windows program stage with the cross-built Qt in $PREFIX"

ui=ON
if [ ! -d "$PREFIX/lib/cmake/Qt6Quick" ]; then
    ui=OFF
    log "the prefix has no Qt Quick: building and testing orvanto-cli.exe only"
fi

log "cross-building the program ($BUILD)"
PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_PATH='' cmake -S "$ROOT" -B "$BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DORVANTO_BUILD_TESTS=OFF -DORVANTO_BUILD_UI=$ui -DORVANTO_WERROR=ON \
    -DORVANTO_DEPLOY_QML_ROOTS="$ROOT/src;$ROOT/tests/e2e/app;$ROOT/tests/e2e/settings" >/dev/null
cmake --build "$BUILD" -j2
rm -rf "$BUILD/deploy"
cmake --install "$BUILD" --prefix "$BUILD/deploy" >"$BUILD/deploy.log"
grep -- '-- Deployed DLLs' "$BUILD/deploy.log" || true
log "making the installer"
rm -f "$BUILD"/orvanto-*-win64.exe
(cd "$BUILD" && cpack -G NSIS >"$BUILD/cpack.log") || { cat "$BUILD/cpack.log"; exit 1; }
installer=$(find "$BUILD" -maxdepth 1 -name 'orvanto-*-win64.exe' | head -n 1)
log "installer: $(basename "$installer"), $(du -h "$installer" | cut -f1)"

# The tests are host programs of the Linux build: the mock server is linked into them.
if [ ! -f "$HOST_BUILD/build.ninja" ]; then
    cmake --preset dev >/dev/null
fi
cmake --build "$HOST_BUILD" -j2 --target e2e_cli e2e_windows

# The wine user's Documents is a link to $HOME in a new prefix: the program's data must stay in the
# throwaway prefix.
documents="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/Documents"
if [ -L "$documents" ]; then
    rm "$documents"
    mkdir -p "$documents"
fi

# orvanto-cli.exe through the same cases as the Linux program; data folders are Linux paths.
wrapper=$BUILD/orvanto-cli-wine
cat >"$wrapper" <<WRAPPER
#!/bin/sh
if [ -n "\${ORVANTO_DATA_DIR:-}" ]; then
    ORVANTO_DATA_DIR="Z:\$(printf '%s' "\$ORVANTO_DATA_DIR" | tr / '\\\\')"
    export ORVANTO_DATA_DIR
fi
exec wine "$BUILD/deploy/orvanto-cli.exe" "\$@"
WRAPPER
chmod +x "$wrapper"

status=0
log "orvanto-cli.exe under wine"
ORVANTO_CLI_COMMAND=$wrapper "$HOST_BUILD/tests/e2e/cli/e2e_cli" || status=1
log "the program and its installer under wine"
ORVANTO_WINDOWS_DEPLOY_DIR=$BUILD/deploy ORVANTO_WINDOWS_INSTALLER=$installer \
    ORVANTO_WINDOWS_SCREENSHOTS=$BUILD/screenshots \
    "$HOST_BUILD/tests/e2e/windows/e2e_windows" || status=1
find "$BUILD/screenshots" -maxdepth 1 -name '*.png' 2>/dev/null | sort | sed 's/^/screenshot: /'
log "Windows program stage: $((SECONDS - stage_start)) s, installer $(du -h "$installer" | cut -f1)"
exit "$status"
