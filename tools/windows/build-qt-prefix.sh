#!/usr/bin/env bash
# Builds Qt 6.4.2 (qtbase, qtshadertools, qtdeclarative, qtsvg) and the libraries the app links
# (nlohmann/json, FlatBuffers, LMDB, cmark-gfm, QCoro) for
# x86_64-w64-mingw32 (posix threads) into one prefix, and packs that prefix as a tarball.
#
#   tools/windows/build-qt-prefix.sh [SOURCES]
#
# SOURCES (or ORVANTO_QT_SOURCES) is the folder holding qtdeclarative-everywhere-src-6.4.2.tar.xz
# and qtsvg-everywhere-src-6.4.2.tar.xz (and a SHA256SUMS for them). qtbase, qtshadertools and the
# libraries come from Debian's source packages; deb-src entries are added when missing.
#
#   ORVANTO_MINGW_BUILD_ROOT   work folder, outside the repository (default /opt/orvanto-mingw-build)
#   ORVANTO_MINGW_JOBS         parallel jobs for ninja (default 2)
#
# The prefix is installed into $ORVANTO_MINGW_BUILD_ROOT/orvanto-mingw and packed as
# $ORVANTO_MINGW_BUILD_ROOT/orvanto-mingw-qt6.4.2.tar.xz. Nothing is put where
# tools/windows-test.sh looks for it: unpack the tarball into /opt (or point ORVANTO_MINGW_PREFIX
# at the folder) when you want the Windows program stage to use it.
#
# The build takes hours on two cores. It resumes where it stopped: each finished component leaves a
# stamp, and an interrupted component continues its ninja build. Progress goes to build.log in the
# work folder, one timestamped line per component step; each component's full output goes to
# logs/<component>.log. Run it in the background, for example:
#   setsid nohup nice -n 19 tools/windows/build-qt-prefix.sh /path/to/sources >/dev/null 2>&1 &
set -euo pipefail

QT_VERSION=6.4.2
TRIPLE=x86_64-w64-mingw32
BUILD_ROOT=${ORVANTO_MINGW_BUILD_ROOT:-/opt/orvanto-mingw-build}
JOBS=${ORVANTO_MINGW_JOBS:-2}
SOURCES=${1:-${ORVANTO_QT_SOURCES:-}}
PREFIX=$BUILD_ROOT/orvanto-mingw
TARBALL=$BUILD_ROOT/orvanto-mingw-qt$QT_VERSION.tar.xz
LOG=$BUILD_ROOT/build.log
HOST_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake

if [ -z "$SOURCES" ]; then
    echo "usage: $0 SOURCES  (the folder with the qtdeclarative and qtsvg $QT_VERSION tarballs)" >&2
    exit 2
fi
SOURCES=$(cd "$SOURCES" && pwd)
for module in qtdeclarative qtsvg; do
    if [ ! -f "$SOURCES/$module-everywhere-src-$QT_VERSION.tar.xz" ]; then
        echo "$SOURCES has no $module-everywhere-src-$QT_VERSION.tar.xz" >&2
        exit 2
    fi
done

mkdir -p "$BUILD_ROOT"/{src,build,stamps,logs}

# The build outlives the checkout it was started from: run from a copy of this script and of the
# toolchain file kept in the work folder, so a later change or removal of the checkout cannot
# affect a build that is still going.
if [ "${ORVANTO_MINGW_RELOCATED:-}" != 1 ]; then
    here=$(cd "$(dirname "$0")" && pwd)
    # Kept from the first run: configured trees refer to it, and a changed one would reconfigure.
    if [ ! -f "$BUILD_ROOT/toolchain-mingw-w64.cmake" ]; then
        cp "$here/../../cmake/toolchain-mingw-w64.cmake" "$BUILD_ROOT/toolchain-mingw-w64.cmake"
    fi
    cp "$0" "$BUILD_ROOT/build-qt-prefix.sh"
    ORVANTO_MINGW_RELOCATED=1 exec bash "$BUILD_ROOT/build-qt-prefix.sh" "$SOURCES"
fi
TOOLCHAIN=$BUILD_ROOT/toolchain-mingw-w64.cmake

log() { printf '%s %s\n' "$(date -u '+%F %T')" "$*" | tee -a "$LOG"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

FAILED=()

# Runs one component step unless its stamp exists; logs start, end and duration. A failed step
# stops the build, except for the libraries (soft), whose failure leaves the Qt modules building
# and only keeps the prefix from being packed.
step() {
    local soft=0
    if [ "$1" = --soft ]; then
        soft=1
        shift
    fi
    local name=$1
    shift
    if [ -f "$BUILD_ROOT/stamps/$name" ]; then
        return 0
    fi
    local start=$SECONDS
    log "$name: start"
    # Started apart and waited for: inside an `if` condition, errexit would be off for the step.
    "$@" >>"$BUILD_ROOT/logs/$name.log" 2>&1 &
    if ! wait $!; then
        log "$name: FAILED after $((SECONDS - start)) s (see logs/$name.log)"
        [ "$soft" = 1 ] || exit 1
        FAILED+=("$name")
        return 1
    fi
    log "$name: done in $((SECONDS - start)) s"
    # The stamp keeps the step's time, so that a resumed build can still tell the total.
    echo "$((SECONDS - start))" >"$BUILD_ROOT/stamps/$name"
}

# Seconds spent in the finished steps, over every run in this work folder.
steps_total() {
    local total=0 stamp seconds
    for stamp in "$BUILD_ROOT"/stamps/*; do
        [ -f "$stamp" ] || continue
        seconds=$(head -c 20 "$stamp" | tr -cd 0-9)
        total=$((total + ${seconds:-0}))
    done
    echo "$total"
}

# library NAME SOURCE_PACKAGE HOST_PACKAGE BUILDER: fetches the Debian source of the version the
# host has installed (the newest when HOST_PACKAGE is -), then builds it.
library() {
    local name=$1 package=$2 host=$3 builder=$4
    if [ "$host" != - ]; then
        package="$package=$(host_source_version "$host")"
    fi
    step --soft "fetch-$name" debian_source "$name" "$package" || return 0
    step --soft "$name" "$builder" || true
}

# --- host tools and sources -------------------------------------------------------------------

HOST_PACKAGES=(
    dpkg-dev cmake ninja-build perl python3 xz-utils
    g++-mingw-w64-x86-64-posix
    # Host Qt of the same version: moc, rcc, qmlcachegen, qsb, ... are used through QT_HOST_PATH.
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
    qt6-shader-baker qt6-shadertools-dev qt6-svg-dev
    # The libraries' sources are fetched in the versions installed here.
    liblmdb-dev libflatbuffers-dev libcmark-gfm-dev qcoro-qt6-dev nlohmann-json3-dev
)

host_setup() {
    if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        as_root tee /etc/apt/sources.list.d/orvanto-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        --no-install-recommends \
        "${HOST_PACKAGES[@]}"
}

# The source version of an installed host package, so the cross-built Qt equals the host's.
host_source_version() {
    dpkg-query -W -f='${source:Version}' "$1"
}

# Unpacks a Debian source package (patches applied) into src/<name>.
debian_source() {
    local name=$1 package=$2
    local dir=$BUILD_ROOT/src/$name
    rm -rf "$dir" "$BUILD_ROOT/src/.apt-$name"
    mkdir -p "$BUILD_ROOT/src/.apt-$name"
    # Explicit returns: this also runs as a condition, where errexit does not stop it.
    (cd "$BUILD_ROOT/src/.apt-$name" && apt-get source -qq "$package") || return 1
    local unpacked
    unpacked=$(find "$BUILD_ROOT/src/.apt-$name" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [ -n "$unpacked" ] || return 1
    mv "$unpacked" "$dir" || return 1
    rm -rf "$BUILD_ROOT/src/.apt-$name"
}

upstream_source() {
    local module=$1
    local dir=$BUILD_ROOT/src/$module
    rm -rf "$dir" "$dir.tmp"
    mkdir -p "$dir.tmp"
    tar -C "$dir.tmp" -xJf "$SOURCES/$module-everywhere-src-$QT_VERSION.tar.xz"
    mv "$dir.tmp"/* "$dir"
    rmdir "$dir.tmp"
}

check_sources() {
    if [ -f "$SOURCES/SHA256SUMS" ]; then
        (cd "$SOURCES" && sha256sum -c --ignore-missing SHA256SUMS)
    fi
}

fetch_qt_sources() {
    debian_source qtbase "qt6-base=$(host_source_version qt6-base-dev)"
    debian_source qtshadertools "qt6-shadertools=$(host_source_version qt6-shadertools-dev)"
    upstream_source qtdeclarative
    upstream_source qtsvg
}

# --- builds ------------------------------------------------------------------------------------

# Configures once (a configured tree is reused), then builds and installs; ninja resumes an
# interrupted build.
cmake_component() {
    local name=$1 cmake_cmd=$2
    shift 2
    local build=$BUILD_ROOT/build/$name
    if [ ! -f "$build/build.ninja" ]; then
        rm -rf "$build"
        "$cmake_cmd" -S "$BUILD_ROOT/src/$name" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@"
    fi
    ninja -C "$build" -j "$JOBS"
    ninja -C "$build" install
}

plain_cmake() {
    cmake -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_PREFIX_PATH="$PREFIX" \
        -DCMAKE_FIND_ROOT_PATH="$PREFIX;/usr/$TRIPLE" "$@"
}

qt_cmake() {
    "$PREFIX/bin/qt-cmake" "$@"
}

build_qtbase() {
    cmake_component qtbase cmake \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_CMAKE_DIR" \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_widgets=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_schannel=ON -DFEATURE_openssl=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_tabletevent=OFF
}

build_qt_module() {
    local name=$1
    shift
    cmake_component "$name" qt_cmake -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF "$@"
}

# Only what the program's screens import (Qt Quick, Controls with the Material style, Layouts,
# Shapes, Dialogs): the other styles, particles and the QML debugging services would double the
# hours this module takes on two cores.
build_qtdeclarative() {
    build_qt_module qtdeclarative \
        -DFEATURE_qml_debug=OFF -DFEATURE_qml_profiler=OFF -DFEATURE_qml_preview=OFF \
        -DFEATURE_quick_designer=OFF -DFEATURE_quick_particles=OFF \
        -DFEATURE_quickcontrols2_fusion=OFF -DFEATURE_quickcontrols2_imagine=OFF \
        -DFEATURE_quickcontrols2_universal=OFF -DFEATURE_quickcontrols2_macos=OFF \
        -DFEATURE_quickcontrols2_ios=OFF -DFEATURE_quickcontrols2_windows=OFF
}

# QCoro from its Debian source when the archive has it. Otherwise (its source package cannot be
# fetched from every mirror) the host's QCoro headers of the same version go into the prefix as a
# header-only package: the app uses only QCoro's header parts (tasks, generators, awaiting
# signals), so a use of a compiled part shows up as a link error rather than as a wrong program.
# Only the parts the app links (Core, Network) are built, so QCoro needs nothing beyond qtbase; its
# Qt Quick part (QCORO_WITH_QTQUICK, on by default) would need Qt6Quick, which is built later.
build_qcoro() {
    if debian_source qcoro "qcoro=$(host_source_version qcoro-qt6-dev)"; then
        cmake_component qcoro qt_cmake -DUSE_QT_VERSION=6 -DBUILD_SHARED_LIBS=OFF \
            -DBUILD_TESTING=OFF -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_WITH_QTDBUS=OFF \
            -DQCORO_WITH_QTWEBSOCKETS=OFF -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTQUICK=OFF
        return
    fi
    echo "qcoro: no source package; installing the host's headers as a header-only package"
    rm -rf "$PREFIX/include/qcoro6" "$PREFIX/lib/cmake/QCoro6"
    mkdir -p "$PREFIX/include" "$PREFIX/lib/cmake/QCoro6"
    cp -a /usr/include/qcoro6 "$PREFIX/include/"
    local version
    version=$(dpkg-query -W -f='${Version}' qcoro-qt6-dev | sed 's/-[^-]*$//')
    cat >"$PREFIX/lib/cmake/QCoro6/QCoro6Config.cmake" <<EOF
# QCoro $version, header parts only (built by build-qt-prefix.sh without QCoro's sources).
include(CMakeFindDependencyMacro)
find_dependency(Qt6 COMPONENTS Core Network)
get_filename_component(_qcoro_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(_qcoro_include "\${_qcoro_prefix}/include/qcoro6;\${_qcoro_prefix}/include/qcoro6/qcoro")
foreach(_qcoro_part Core Network)
    if(NOT TARGET QCoro6::\${_qcoro_part})
        add_library(QCoro6::\${_qcoro_part} INTERFACE IMPORTED)
        string(TOUPPER "\${_qcoro_part}" _qcoro_upper)
        set_target_properties(QCoro6::\${_qcoro_part} PROPERTIES
            INTERFACE_INCLUDE_DIRECTORIES "\${_qcoro_include}"
            INTERFACE_COMPILE_DEFINITIONS "QCORO\${_qcoro_upper}_STATIC_DEFINE"
            INTERFACE_LINK_LIBRARIES "Qt6::\${_qcoro_part}")
    endif()
    set(QCoro6_\${_qcoro_part}_FOUND TRUE)
endforeach()
set(QCoro6_VERSION $version)
set(QCoro6_FOUND TRUE)
EOF
    cat >"$PREFIX/lib/cmake/QCoro6/QCoro6ConfigVersion.cmake" <<EOF
set(PACKAGE_VERSION $version)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
    set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
EOF
}

build_cmark_gfm() {
    cmake_component cmark-gfm plain_cmake -DCMARK_TESTS=OFF -DCMARK_SHARED=OFF -DCMARK_STATIC=ON
    # Static libraries: without these defines their headers declare every function as imported
    # from a DLL, and the extensions must come before the core library they use.
    # shellcheck disable=SC2016 # ${libdir} is pkg-config's
    sed -i -e 's|^Cflags: .*|& -DCMARK_GFM_STATIC_DEFINE -DCMARK_GFM_EXTENSIONS_STATIC_DEFINE|' \
        -e 's|^Libs: .*|Libs: -L${libdir} -lcmark-gfm-extensions -lcmark-gfm|' \
        "$PREFIX/lib/pkgconfig/libcmark-gfm.pc"
}

# LMDB has only a Makefile for Unix; two C files make the static library.
build_lmdb() {
    local src=$BUILD_ROOT/src/lmdb/libraries/liblmdb
    local build=$BUILD_ROOT/build/lmdb
    mkdir -p "$build" "$PREFIX/lib/pkgconfig" "$PREFIX/include"
    local file
    for file in mdb midl; do
        $TRIPLE-gcc-posix -O2 -DNDEBUG -c "$src/$file.c" -o "$build/$file.o"
    done
    rm -f "$build/liblmdb.a"
    $TRIPLE-ar rcs "$build/liblmdb.a" "$build/mdb.o" "$build/midl.o"
    install -m 644 "$build/liblmdb.a" "$PREFIX/lib/"
    install -m 644 "$src/lmdb.h" "$PREFIX/include/"
    local version
    version=$(sed -n 's/^lmdb (\([0-9.]*\).*/\1/p;q' "$BUILD_ROOT/src/lmdb/debian/changelog")
    cat >"$PREFIX/lib/pkgconfig/lmdb.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: lmdb
Description: Lightning memory-mapped database
Version: $version
Libs: -L\${libdir} -llmdb
Cflags: -I\${includedir}
EOF
}

build_flatbuffers() {
    cmake_component flatbuffers plain_cmake -DFLATBUFFERS_BUILD_TESTS=OFF \
        -DFLATBUFFERS_BUILD_FLATC=OFF -DFLATBUFFERS_BUILD_FLATHASH=OFF -DFLATBUFFERS_INSTALL=ON
}

build_nlohmann_json() {
    cmake_component nlohmann-json plain_cmake -DJSON_BuildTests=OFF -DJSON_Install=ON
}

# pkg-config files name the prefix they were installed to; the tarball may be unpacked anywhere.
relocatable_pkgconfig() {
    local pc
    for pc in "$PREFIX"/lib/pkgconfig/*.pc; do
        [ -f "$pc" ] || continue
        sed -i "s|$PREFIX|\${pcfiledir}/../..|g" "$pc"
    done
}

pack() {
    relocatable_pkgconfig
    local tmp=$TARBALL.tmp
    tar -C "$BUILD_ROOT" -cf - orvanto-mingw | xz -T"$JOBS" -6 >"$tmp"
    mv "$tmp" "$TARBALL"
    du -h "$TARBALL" "$PREFIX" | sed 's/^/size /'
}

total_start=$SECONDS
log "building the mingw prefix in $PREFIX (sources: $SOURCES, $JOBS jobs)"
step host-setup host_setup
step check-sources check_sources
step fetch-qt-sources fetch_qt_sources
step qtbase build_qtbase
# The libraries first: they take minutes, and with them the command-line program can be built and
# tried while the Qt Quick modules take their hours.
library nlohmann-json nlohmann-json3 - build_nlohmann_json
library flatbuffers flatbuffers libflatbuffers-dev build_flatbuffers
library lmdb lmdb liblmdb-dev build_lmdb
library cmark-gfm cmark-gfm libcmark-gfm-dev build_cmark_gfm
step --soft qcoro build_qcoro || true
step qtshadertools build_qt_module qtshadertools
step qtdeclarative build_qtdeclarative
step qtsvg build_qt_module qtsvg
if [ ${#FAILED[@]} -gt 0 ]; then
    log "not packed: ${FAILED[*]} failed; fix and run again (finished components are kept)"
    exit 1
fi
step pack pack
log "finished: $TARBALL ($(du -h "$TARBALL" | cut -f1) packed; total $(steps_total) s of building," \
    "this run $((SECONDS - total_start)) s)"
