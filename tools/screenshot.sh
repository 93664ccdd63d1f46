#!/usr/bin/env bash
# Starts a program under the current X display, waits, and saves a screenshot of the screen.
#   tools/screenshot.sh OUT.png SECONDS PROGRAM [ARGS...]
set -euo pipefail
out=$1 wait_s=$2
shift 2
"$@" &
pid=$!
sleep "$wait_s"
import -window root "$out"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
