#!/usr/bin/env bash
# The hostile-server memory benchmark stores a throwaway key: run it on the test desktop's keyring.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../tools/test-env.sh" "$1"
