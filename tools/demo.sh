#!/usr/bin/env bash
# Tries the program without an account: the mock LLM server stands in for both services, and the
# program runs on a throwaway home folder and a throwaway keyring that holds demo keys. Nothing of
# the user's own chats or keys is read or changed.
#   tools/demo.sh BUILD_DIR   (./dev demo runs it inside tools/test-env.sh on the real display)
set -euo pipefail
build=$(cd "$1" && pwd)
shift

home=$(mktemp -d /tmp/orvanto-demo.XXXXXX)
mock_pid=
cleanup() {
    [ -n "$mock_pid" ] && kill "$mock_pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

# The first line the server prints names its address.
exec 3< <(exec "$build/tools/mock_llm_server/orvanto-mock-llm" --port 0 --delay 30)
mock_pid=$!
IFS= read -r banner <&3 || true
base_url=${banner##* }
case "$base_url" in
http://127.0.0.1:*) ;;
*) echo "the mock LLM server did not start: $banner" >&2; exit 1 ;;
esac
echo "mock LLM server at $base_url"

# The display's cookie stays where it was when HOME moves.
export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
export ORVANTO_OPENAI_BASE_URL=$base_url ORVANTO_GEMINI_BASE_URL=$base_url
export ORVANTO_ANTHROPIC_BASE_URL=$base_url
for provider in openai gemini anthropic; do
    printf 'demo-key' | "$build/cli/orvanto-cli" keys set "$provider" >/dev/null
done
"$build/runner/linux/orvanto" "$@"
