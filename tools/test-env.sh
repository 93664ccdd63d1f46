#!/usr/bin/env bash
# Runs a command inside a throwaway desktop session: a private D-Bus session bus, an unlocked
# GNOME Keyring with a fresh keyring folder, and an Xvfb display. Everything is torn down on exit.
set -euo pipefail

if [ -z "${ORVANTO_TEST_ENV_INNER:-}" ]; then
    export ORVANTO_TEST_ENV_INNER=1
    exec dbus-run-session -- "$0" "$@"
fi

workdir=$(mktemp -d /tmp/orvanto-test-env.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$workdir"
}
trap cleanup EXIT

export XDG_DATA_HOME=$workdir/data
export XDG_RUNTIME_DIR=$workdir/runtime
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A throwaway password unlocks (and on first use creates) the login keyring, which serves as the
# default collection of the Secret Service.
keyring_env=$(printf 'orvanto-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null || true)
eval "$(printf '%s\n' "$keyring_env" | sed -n 's/^\([A-Z_]*\)=\(.*\)$/export \1=\2/p')"
if [ -n "${GNOME_KEYRING_CONTROL:-}" ]; then
    pgrep -u "$(id -u)" -f gnome-keyring-daemon >/dev/null 2>&1 || true
fi

if [ -z "${ORVANTO_NO_XVFB:-}" ]; then
    exec 3>"$workdir/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$workdir/display" ] && break
        sleep 0.05
    done
    export DISPLAY=":$(head -n1 "$workdir/display")"
fi

"$@"
