#!/usr/bin/env bash
# A short real session with the built binary against the fake platform on
# 127.0.0.1. Usage: scripts/demo.sh path/to/vorn-admin
# (vorn-fake-platform is expected in the same build directory).
set -euo pipefail
BIN=$(realpath "${1:-build/vorn-admin}")
FAKE_BIN="$(dirname "$BIN")/vorn-fake-platform"
[ -x "$FAKE_BIN" ] || { echo "demo: $FAKE_BIN not found (make demo builds it)" >&2; exit 1; }
DEMO_HOME=$(mktemp -d)
FAKE_PID=
cleanup() {
  if [ -n "$FAKE_PID" ]; then kill "$FAKE_PID" 2>/dev/null || true; wait "$FAKE_PID" 2>/dev/null || true; fi
  rm -rf "$DEMO_HOME"
}
trap cleanup EXIT
export VORN_CLI_HOME="$DEMO_HOME"
unset CI GITHUB_ACTIONS HTTP_PROXY HTTPS_PROXY http_proxy https_proxy

# The command line goes to stderr, so that $(step ...) captures only the output.
step() { printf '\n\033[1m$ vorn-admin %s\033[0m\n' "$*" >&2; "$BIN" "$@"; }
# A step that is expected to fail: show its error and go on.
fails() {
  printf '\n\033[1m$ vorn-admin %s\033[0m   (fails on purpose)\n' "$*" >&2
  if "$BIN" "$@"; then return 1; else echo "(exit status $?)"; fi
}

step help | head -n 12 || true  # the full list of groups is long
step version
step version --json
step profiles list
step profiles show prod

# The fake platform: a random port, one demo key it accepts.
DEMO_KEY=AKIADEMO0000000001 DEMO_SECRET=demo-secret-not-real
"$FAKE_BIN" --port 0 --key "$DEMO_KEY:$DEMO_SECRET" >"$DEMO_HOME/fake.out" &
FAKE_PID=$!
for _ in $(seq 50); do grep -q '^listening on ' "$DEMO_HOME/fake.out" && break; sleep 0.1; done
FAKE=$(sed -n 's/^listening on //p' "$DEMO_HOME/fake.out")
echo; echo "fake platform at $FAKE"

step configure --name demo --account-id 123456789012 --access-key-id "$DEMO_KEY" --secret-access-key "$DEMO_SECRET"
step auth status
step auth status --name demo --json

T=(--auth demo --api-base-url "$FAKE")
step licensing requests-get --request req-1 "${T[@]}"
step publisher offer-catalog --q "road maps" --page 2 "${T[@]}"
step provisioning things-get --thing "t-1" "${T[@]}"
step identity self get "${T[@]}"
step audit account-events --account 123456789012 --from 2026-01-01T00:00:00Z --to 2026-02-01T00:00:00Z "${T[@]}"
step configure --name stale --account-id 123456789012 --access-key-id "$DEMO_KEY" --secret-access-key rotated-away
fails licensing requests-get --request req-1 --auth stale --api-base-url "$FAKE"
fails licensing requests-get "${T[@]}"

# The machine path: external JWT -> workload token -> ASIA credential -> tier call.
echo; echo "== workload identity"
WORKLOAD=$(step sts exchange-token --subject-token "eyJ.demo.jwt" --audience vorn-workload-sts --api-base-url "$FAKE" | tail -n 1)
echo "$WORKLOAD"
step sts assume-role --token "$WORKLOAD" --role-vrn "vrn:123456789012:iam:role/deployer" \
  --role-session-name demo-ci --api-base-url "$FAKE" --json | tee "$DEMO_HOME/asia.json"
field() { sed -n "s/^  \"$1\": \"\(.*\)\",\{0,1\}$/\1/p" "$DEMO_HOME/asia.json"; }
step configure --name ci --account-id "$(field account_id)" --access-key-id "$(field access_key_id)" \
  --secret-access-key "$(field secret_access_key)" --session-token "$(field session_token)" \
  --expiration "$(field expiration)"
step auth status
step provisioning things-get --thing "t-1" --auth ci --api-base-url "$FAKE"

# The same role, assumed by the program itself from a CI job's token file.
echo "$WORKLOAD" >"$DEMO_HOME/ci-token"
printf '\n\033[1m$ VORN_ROLE_VRN=... VORN_WEB_IDENTITY_TOKEN_FILE=... vorn-admin provisioning things-get ...\033[0m\n' >&2
VORN_ROLE_VRN="vrn:123456789012:iam:role/deployer" VORN_WEB_IDENTITY_TOKEN_FILE="$DEMO_HOME/ci-token" \
  "$BIN" provisioning things-get --thing "t-1" --api-base-url "$FAKE" --query access_key_id

# Shaping the answer (the fake platform answers with what it verified).
echo; echo "== --query, --output, api and batch"
step provisioning things-get --thing "t-1" "${T[@]}" --query '{method: method, path: path, service: service}' --output table
step provisioning things-get --thing "t-1" "${T[@]}" --query '[path, variant]' --output text
step api GET '/provisioning/v1/things?limit=5' "${T[@]}" --query query
printf '%s\n' '["provisioning","things-get","--thing","t-1"]' '["licensing","requests-get","--request","req-2"]' \
  '["api","GET","/identity/v1/self"]' '["version"]' >"$DEMO_HOME/lines"
printf '\n\033[1m$ vorn-admin batch --parallel 2 %s < LINES\033[0m\n' "${T[*]}" >&2
cat "$DEMO_HOME/lines"
"$BIN" batch --parallel 2 "${T[@]}" <"$DEMO_HOME/lines" || echo "(exit status $?: the version line is refused, the others ran)"

# Workforce sign-in: login approved by the fake issuer, renewal, logout.
"$(dirname "$0")/demo-workforce.sh" "$(dirname "$BIN")"

# Installation: the binary, completions, manual page and reference under a prefix.
BUILD_DIR=$(dirname "$BIN")
if [ -f "$BUILD_DIR/cmake_install.cmake" ]; then
  printf '\n\033[1m$ cmake --install %s --prefix PREFIX\033[0m\n' "$BUILD_DIR"
  cmake --install "$BUILD_DIR" --prefix "$DEMO_HOME/prefix" >/dev/null
  (cd "$DEMO_HOME/prefix" && find . -type f | sort)
  printf '\n\033[1m$ cpack -G DEB; dpkg-deb -f vorn-admin_*.deb\033[0m\n'
  (cd "$BUILD_DIR" && cpack -G DEB -B "$DEMO_HOME/pkg" >/dev/null 2>&1)
  dpkg-deb -f "$DEMO_HOME"/pkg/vorn-admin_*.deb Package Version Architecture Depends Recommends
  printf '\n\033[1m$ VORN_DEBUG=1 vorn-admin sts exchange-token ... (trace, secrets redacted)\033[0m\n'
  VORN_DEBUG=1 "$BIN" sts exchange-token --api-base-url http://127.0.0.1:9 \
    --subject-token demo-subject-token-not-printed --audience demo 2>&1 | head -8 || true
fi
echo
echo "demo finished"
