#!/usr/bin/env bash
# Workforce sign-in against the fake platform with a real Secret Service on a
# private D-Bus session. Usage: scripts/demo-workforce.sh BUILD_DIR
set -euo pipefail
BUILD=$(realpath "${1:-build}")
BIN="$BUILD/vorn-admin"
FAKE="$BUILD/vorn-fake-platform"
[ -x "$FAKE" ] || { echo "workforce demo skipped: $FAKE is not built"; exit 0; }
for tool in dbus-daemon gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null || { echo "workforce demo skipped: $tool is not installed (make setup)"; exit 0; }
done

DEMO=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$DEMO"; }
trap cleanup EXIT
export VORN_CLI_HOME="$DEMO/home" XDG_RUNTIME_DIR="$DEMO/run" XDG_DATA_HOME="$DEMO/data" HOME="$DEMO"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
unset CI GITHUB_ACTIONS DISPLAY

# A session bus of our own and a keyring whose login collection is unlocked.
# shellcheck source=scripts/private-keyring.sh
source "$(dirname "$0")/private-keyring.sh"
start_private_keyring "$DEMO"

"$FAKE" >"$DEMO/fake.out" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do grep -q listening "$DEMO/fake.out" 2>/dev/null && break; sleep 0.05; done
API=$(sed -n 's/^listening on //p' "$DEMO/fake.out")

step() { printf '\n\033[1m$ vorn-admin %s\033[0m\n' "$*"; "$BIN" "$@" || echo "(exit status $?)"; }

step auth workforce login --email alice@example.com --account-id acct-1 --permission-set-id ps-1 --api-base-url "$API"
printf '\n\033[1m$ secret-tool lookup username default service vorn-cli-workforce-renewal | wc -c\033[0m\n'
secret-tool lookup username default service vorn-cli-workforce-renewal | wc -c
step auth status
step auth workforce renew --api-base-url "$API"
step auth logout --api-base-url "$API" --json
echo
echo "workforce demo finished"
