#!/usr/bin/env bash
# Makes the Debian package from a built tree and checks it as a user's system would meet it:
# lintian, the desktop entry and the AppStream metadata as installed, installing and removing it in
# a throwaway dpkg root, `orvanto-cli --version` from there, and the installed program started by
# the desktop entry's Exec line (window class, first-run screen, screenshot). Needs an X display
# and a session bus: run it inside tools/test-env.sh.
#   tools/package-check.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
app_id=app.orvanto.Orvanto
work=$(mktemp -d /tmp/orvanto-package-check.XXXXXX)
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "package check FAILED: $*" >&2
    exit 1
}
step() { printf -- '--> %s\n' "$*"; }

step "making the package"
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$(find "$work/out" -maxdepth 1 -name '*.deb' | head -n1)
[ -n "$deb" ] || fail "cpack made no .deb"
version=$(dpkg-deb -f "$deb" Version)
echo "$(basename "$deb")"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"

step "every dependency names an installed package"
IFS=',' read -r -a groups <<<"$(dpkg-deb -f "$deb" Depends)"
for group in "${groups[@]}"; do
    met=
    IFS='|' read -r -a alternatives <<<"$group"
    for alternative in "${alternatives[@]}"; do
        name=$(sed 's/([^)]*)//; s/:any//; s/[[:space:]]//g' <<<"$alternative")
        status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null || true)
        [ "${status:0:2}" = ii ] && met=1
    done
    [ -n "$met" ] || fail "no installed package meets the dependency '$group'"
done

step "lintian (errors fail, the rest is listed)"
lintian --fail-on error --display-level '>=info' "$deb" || fail "lintian reports errors"

step "installing into a throwaway dpkg root"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The root holds no other package: the dependencies are checked against this machine instead.
dpkg_root() { dpkg --root="$root" --log=/dev/null --force-depends "$@" >>"$work/dpkg.log" 2>&1; }
dpkg_root -i "$deb" || { cat "$work/dpkg.log"; fail "dpkg could not install the package"; }
for path in usr/bin/orvanto usr/bin/orvanto-cli \
    usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/$app_id.svg \
    usr/share/man/man1/orvanto.1.gz usr/share/man/man1/orvanto-cli.1.gz \
    usr/share/doc/orvanto/copyright usr/share/doc/orvanto/changelog.gz; do
    [ -e "$root/$path" ] || fail "/$path is not installed"
done
for size in 16 22 24 32 48 64 128 256 512; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] ||
        fail "no ${size}x${size} icon at $png"
done

step "desktop entry and AppStream metadata"
desktop=$root/usr/share/applications/$app_id.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
entry() { sed -n "s/^$1=//p" "$desktop" | head -n1; }
[ "$(entry Icon)" = "$app_id" ] || fail "the desktop entry names icon '$(entry Icon)'"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" ||
    fail "the metainfo has no release $version"

step "orvanto-cli from the installed path"
cli_version=$("$root/usr/bin/orvanto-cli" --version)
[ "$cli_version" = "orvanto-cli $version" ] || fail "orvanto-cli --version said '$cli_version'"
MANWIDTH=80 man -l "$root/usr/share/man/man1/orvanto-cli.1.gz" 2>/dev/null | grep -q 'keys set' ||
    fail "the orvanto-cli manual page does not show its commands"

step "the installed program, started by the desktop entry's Exec line"
home=$work/home
shots=$build/screenshots
mkdir -p "$home" "$shots"
shot=$shots/package_installed_window.png
screen=$shots/package_installed_screen.png
rm -f "$shot" "$screen"
sed "s|@SCREENSHOT@|$shot|g" "$here/package-check/ShownProbe.qml" >"$work/ShownProbe.qml"
# Field codes (%U, %f, ...) stand for files and addresses a launcher would hand over: none here.
read -r -a command <<<"$(entry Exec | sed 's/ *%[a-zA-Z]//g')"
exec 4< <(cd "$home" && exec env PATH="$root/usr/bin:$PATH" \
    XDG_DATA_DIRS="$root/usr/share:/usr/share" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    ORVANTO_TEST_SCRIPT="$work/ShownProbe.qml" "${command[@]}" 2>&1)
app_pid=$!
ready=
# The probe reports once the chat screen shows; the limit only guards against a hung program.
while IFS= read -r -t 90 line <&4; do
    echo "$line" >>"$work/program.log"
    case "$line" in
    *ORVANTO-PROBE-READY*) ready=1 && break ;;
    *ORVANTO-PROBE-FAILED*) break ;;
    esac
done
[ -n "$ready" ] || { cat "$work/program.log" 2>/dev/null; fail "the chat screen did not show"; }
wm_class=$(xprop -name orvanto WM_CLASS 2>/dev/null || true)
import -window root "$screen"
kill "$app_pid" 2>/dev/null || true
app_pid=
echo "window class: ${wm_class#*= }"
[[ "$wm_class" == *", \"$(entry StartupWMClass)\"" ]] ||
    fail "the window's class ($wm_class) is not StartupWMClass=$(entry StartupWMClass)"
echo "screenshots: $shot $screen"

step "removing the package"
dpkg_root --purge orvanto || { cat "$work/dpkg.log"; fail "dpkg could not remove the package"; }
left=$(find "$root" -path "$root/var" -prune -o ! -type d -print)
[ -z "$left" ] || fail "files left after removal: $left"
echo "package check passed"
