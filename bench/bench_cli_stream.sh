#!/usr/bin/env bash
# orvanto-cli keeps its key in the keyring: run the stream benchmark on the test desktop.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../tools/test-env.sh" "$1"
