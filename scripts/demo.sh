#!/usr/bin/env bash
# A short real session with the built binary. Usage: scripts/demo.sh path/to/vorn-admin
set -euo pipefail
BIN=$(realpath "${1:-build/vorn-admin}")
DEMO_HOME=$(mktemp -d)
trap 'rm -rf "$DEMO_HOME"' EXIT
export VORN_CLI_HOME="$DEMO_HOME"
unset CI GITHUB_ACTIONS

step() { printf '\n\033[1m$ vorn-admin %s\033[0m\n' "$*"; "$BIN" "$@"; }

step help
step version
step version --json
step profiles list
step profiles show prod
step configure --name demo --profile prod --account-id acct-demo \
  --access-key-id AKIADEMOEXAMPLE --secret-access-key demo-secret-not-printed
step auth status
step auth status --name demo
step auth status --json

# Workforce sign-in: login approved by the fake issuer, renewal, logout.
"$(dirname "$0")/demo-workforce.sh" "$(dirname "$BIN")"
echo
echo "demo finished"
