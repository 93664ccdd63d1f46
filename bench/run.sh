#!/usr/bin/env bash
# Runs every benchmark program of a release build: bench/run.sh BUILD_DIR [NAME_FILTER]
set -euo pipefail
build=$1
filter=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
found=0
while IFS= read -r prog; do
    name=$(basename "$prog")
    [ -n "$filter" ] && [[ "$name" != *"$filter"* ]] && continue
    found=1
    echo "==> $name"
    if [ -x "$here/$name.sh" ]; then
        "$here/$name.sh" "$prog" "$build"
    else
        "$prog"
    fi
done < <(find "$build/bench" -type f -executable -name 'bench_*' | sort)
[ "$found" = 1 ] || echo "no benchmarks built"
