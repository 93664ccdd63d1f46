#!/usr/bin/env bash
# .ci/run hands the cross-built Qt prefix kept beside the repository to `./dev test` only when its
# checksum matches, fails in one line when it does not, and runs as before when there is none.
# Each case lays out a repository copy of .ci/run (with a stand-in ./dev that shows what it was
# given) and a shared/toolchains folder beside it.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball=orvanto-mingw-qt6.4.2.tar.xz
failures=0
passed=0

fail() {
    echo "FAIL $case_name: $*"
    failures=$((failures + 1))
}

# lay_out CASE: a fresh repo/ and shared/toolchains/ in $work/CASE.
lay_out() {
    root=$work/$1
    mkdir -p "$root/repo/.ci" "$root/shared/toolchains"
    cp "$source_dir/.ci/run" "$root/repo/.ci/run"
    cat >"$root/repo/dev" <<'DEV'
#!/bin/sh
echo "dev $* tarball=${ORVANTO_MINGW_TARBALL-unset}"
DEV
    chmod +x "$root/repo/dev"
    toolchains=$root/shared/toolchains
}

sum_of() { sha256sum "$1" | cut -d' ' -f1; }

# run_ci: runs .ci/run from another folder, as CI does; sets out, err and rc.
run_ci() {
    # Without the prefix a surrounding CI run may have named.
    out=$(cd "$work" && env -u ORVANTO_MINGW_TARBALL bash "$root/repo/.ci/run" 2>"$work/err")
    rc=$?
    err=$(cat "$work/err")
}

# case NAME: match | other-line | star | mismatch | no-line | no-sums | absent
for case_name in match other-line star mismatch no-line no-sums absent; do
    lay_out "$case_name"
    [ "$case_name" = absent ] || printf 'the prefix\n' >"$toolchains/$tarball"
    case $case_name in
    match) echo "$(sum_of "$toolchains/$tarball")  $tarball" >"$toolchains/SHA256SUMS" ;;
    other-line)
        printf '%s  other.tar.xz\n%s  %s\n' "$(printf x | sha256sum | cut -d' ' -f1)" \
            "$(sum_of "$toolchains/$tarball")" "$tarball" >"$toolchains/SHA256SUMS" ;;
    star) echo "$(sum_of "$toolchains/$tarball") *$tarball" >"$toolchains/SHA256SUMS" ;;
    mismatch)
        echo "$(sum_of "$toolchains/$tarball")  $tarball" >"$toolchains/SHA256SUMS"
        printf 'changed\n' >>"$toolchains/$tarball" ;;
    no-line) echo "$(sum_of "$toolchains/$tarball")  other.tar.xz" >"$toolchains/SHA256SUMS" ;;
    no-sums) ;;
    absent) ;;
    esac
    run_ci
    before=$failures
    case $case_name in
    match | other-line | star)
        [ "$rc" = 0 ] || fail "exit $rc: $err"
        [ "$out" = "dev test tarball=$toolchains/$tarball" ] || fail "./dev got: $out"
        ;;
    mismatch | no-line | no-sums)
        [ "$rc" != 0 ] || fail "passed with a prefix whose checksum does not match"
        [ -z "$out" ] || fail "./dev ran: $out"
        [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "not one line: $err"
        [[ "$err" == *"$tarball does not match its checksum"* ]] || fail "unclear: $err"
        ;;
    absent)
        [ "$rc" = 0 ] || fail "exit $rc: $err"
        [ "$out" = "dev test tarball=unset" ] || fail "./dev got: $out"
        ;;
    esac
    [ "$failures" = "$before" ] && passed=$((passed + 1))
done
echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
