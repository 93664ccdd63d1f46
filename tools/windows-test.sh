#!/usr/bin/env bash
# Cross-builds the Windows runner and its tests with mingw-w64 and runs the tests under wine, in a
# throwaway wine prefix on a private Xvfb display. Called by `./dev test`; runs on its own too.
#   ORVANTO_WIN32_BUILD_DIR   build folder (default build/win32)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${ORVANTO_WIN32_BUILD_DIR:-$ROOT/build/win32}

# 64-bit only: wine64 runs the 64-bit programs without i386 multiarch, and the one cross compiler
# needed is the x86-64 posix-threads g++ (the mingw-w64 metapackage would add three more).
# The program stage (tools/windows/program-stage.sh) makes its installer with NSIS and unpacks the
# cross-built Qt with xz; the wine prefix is given DejaVu's folder as its only system fonts.
PACKAGES=(
    g++-mingw-w64-x86-64-posix wine wine64
    cmake ninja-build nlohmann-json3-dev
    xvfb xauth dbus gnome-keyring
    nsis xz-utils fonts-dejavu-core
)

log() { printf '==> %s %s\n' "$(date +%T)" "$*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local missing=()
    local status
    for p in "${PACKAGES[@]}"; do
        status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
        [ "${status:0:2}" = "ii" ] || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        log "installing ${#missing[@]} missing packages: ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
    fi
}

if [ -z "${ORVANTO_WINDOWS_TEST_INNER:-}" ]; then
    install_packages
    # A private Xvfb display (and D-Bus session): wine's windows never reach the user's desktop.
    export ORVANTO_WINDOWS_TEST_INNER=1
    # Without address-space randomisation for everything started from here. wine maps Windows'
    # shared user data at a fixed address; with randomisation, about one start of a program in
    # several thousand finds that address taken, and the program ends at once with exit status 1
    # and, with wine's messages off, not a word ("failed to map the shared user data"): a command
    # of a test that simply never ran. Some containers forbid the switch; the tests then run as
    # they are, say so, and leave the case that starts hundreds of programs to the Linux build.
    fixed_addresses=()
    if setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then
        fixed_addresses=(setarch "$(uname -m)" --addr-no-randomize)
    else
        log "address randomisation cannot be turned off here: wine may fail to start a program now and then"
        export ORVANTO_WINE_RANDOM_ADDRESSES=1
    fi
    exec "${fixed_addresses[@]}" "$ROOT/tools/test-env.sh" "$0" "$@"
fi

# Without a cross-built Qt, the Windows-only Qt code (the Qt engine, the DPAPI key store, Ctrl+C in
# orvanto-cli) is not built here. Parsing it with the cross compiler against Debian's Qt headers
# keeps it compiling while the app's interfaces move on. It runs beside the tests, which mostly
# wait on wine.
check_qt_engine() {
    local qt=/usr/include/x86_64-linux-gnu/qt6
    if [ ! -d "$qt/QtQuick" ] || [ ! -d /usr/include/qcoro6 ]; then
        log "Qt headers missing: the Qt engine is not checked"
        return 0
    fi
    local source
    for source in runner/win32/qt/*.cpp src/infrastructure/storage/win32/dpapi_credential_store.cpp \
        src/infrastructure/storage/secure_storage_service.cpp src/core/utils/stop_signals.cpp; do
        x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror \
            -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00 \
            -DQT_NO_KEYWORDS -Irunner/win32 -Isrc -I"$BUILD/third_party/include" \
            -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtQml" \
            -isystem "$qt/QtQuick" -isystem "$qt/QtQuickControls2" \
            -isystem /usr/include/qcoro6 -isystem /usr/include/qcoro6/qcoro "$source" || return 1
    done
}

WINEPREFIX=$(mktemp -d /tmp/orvanto-wine.XXXXXX)
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="

cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$WINEPREFIX.boot.log" "$WINEPREFIX.fontconfig" "${fonts_conf:-}" \
        "$WINEPREFIX.session"
}
trap cleanup EXIT

# wine offers the host's fonts to Windows programs. Some of Debian's Noto fonts crash Qt's GDI font
# engine under wine (their outline metrics come back with a name offset that points nowhere), so
# the programs see only DejaVu beside their own bundled fonts.
fonts_conf=$(mktemp /tmp/orvanto-wine-fonts.XXXXXX.conf)
cat >"$fonts_conf" <<FONTS
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>$WINEPREFIX.fontconfig</cachedir>
</fontconfig>
FONTS
export FONTCONFIG_FILE=$fonts_conf

log "creating a wine prefix in $WINEPREFIX (in the background, while building)"
# Its errors go to its log, shown if it fails.
WINEDEBUG=err+all wine wineboot --init >"$WINEPREFIX.boot.log" 2>&1 &
boot_pid=$!

log "cross-building the Windows runner and its tests ($BUILD)"
cmake -S runner/win32 -B "$BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" >/dev/null
cmake --build "$BUILD" -j2

boot_status=0
wait "$boot_pid" || boot_status=$?
if [ "$boot_status" -ne 0 ]; then
    cat "$WINEPREFIX.boot.log" >&2
    log "creating the wine prefix failed (wineboot exit status $boot_status)"
    exit 1
fi
rm -f "$WINEPREFIX.boot.log"

# Windows placed where the program asks, not where a window manager would put them; the program's
# code font on Windows, played by the one monospace face the prefix has.
if ! wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null \
    || ! wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Consolas /t REG_SZ \
        /d 'DejaVu Sans Mono' /f >/dev/null; then
    log "setting up the wine prefix's registry failed"
    exit 1
fi

# The session that made the prefix winds down once its last program ends: explorer.exe closes the
# desktop, services.exe stops its services and exits. A program started meanwhile meets that
# half-closed session: a desktop about to go away, or a second services.exe beside the exiting one,
# with which services fail to start (RpcSs, and with it explorer, which then waits 13 s for it).
# The next session starts once the old one is gone, with nothing left over from it.
log "waiting for the session that made the prefix to end"
if ! timeout 120 wineserver -w; then
    log "the wine session that made the prefix did not end"
    exit 1
fi
# One wineserver for the whole run instead of one start-up per test program.
wineserver -p

# What every windowed program shares, the desktop that explorer.exe manages and the RPC service
# COM uses, comes up before the first test and is held until the end, so that the session never
# winds down between two test programs (above) and no test program has to start explorer itself,
# which waits at most 10 s for it and, when that is not enough, gets a stand-in desktop on which no
# window opens (tests/win32/wine_session.cpp). Its first line says whether it is ready; the rest of
# its output (and explorer's, which shares it) goes to a log so that no writer meets a closed pipe.
# The end of the wine session lets it go.
log "bringing up the wine session (desktop and RPC service)"
session_dir=$WINEPREFIX.session
mkdir "$session_dir"
mkfifo "$session_dir/in" "$session_dir/out"
wine "$BUILD/wine_session.exe" <"$session_dir/in" >"$session_dir/out" 2>&1 &
exec {session_in}>"$session_dir/in" {session_out}<"$session_dir/out"
session_line=
IFS= read -r session_line <&"$session_out" || true
session_line=${session_line%$'\r'}
cat <&"$session_out" >"$session_dir/log" &
exec {session_out}<&-
if [ "$session_line" != ready ]; then
    log "the wine session did not come up: ${session_line:-no answer}"
    exit 1
fi

log "running the Windows tests under wine; checking that the Qt engine compiles"
check_qt_engine &
qt_check_pid=$!
status=0
ctest --test-dir "$BUILD" --output-on-failure -j2 || status=$?
if ! wait "$qt_check_pid"; then
    log "the Qt engine (runner/win32/qt) does not compile"
    status=1
fi

# The whole program, when a cross-built Qt is at hand; one line saying so when not.
"$ROOT/tools/windows/program-stage.sh" || status=1
exit "$status"
