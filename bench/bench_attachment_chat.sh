#!/usr/bin/env bash
# The attachment benchmark opens a real window: run it on the test desktop's X display.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../tools/test-env.sh" "$1"
