#!/usr/bin/env bash
# A signed tier GET (whole vorn-admin process) against `curl -s` of the same
# URL, both against vorn-fake-platform on loopback. Target: vorn-admin takes
# at most 0.4x the wall time of curl.
# Usage: bench/signed_get_bench.sh BUILD_DIR
# Environment: RUNS (200).
set -euo pipefail
BUILD=$(realpath "${1:-build}")
BIN="$BUILD/vorn-admin"
WORK=$(mktemp -d)
FAKE_PID=
cleanup() {
  if [ -n "$FAKE_PID" ]; then
    kill "$FAKE_PID" 2>/dev/null || true
    wait "$FAKE_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
export VORN_CLI_HOME="$WORK"
unset HTTP_PROXY HTTPS_PROXY http_proxy https_proxy ALL_PROXY all_proxy

KEY=AKIABENCH000000001 SECRET=bench-secret-not-real
"$BUILD/vorn-fake-platform" --port 0 --key "$KEY:$SECRET" >"$WORK/fake.out" &
FAKE_PID=$!
for _ in $(seq 50); do grep -q '^listening on ' "$WORK/fake.out" && break; sleep 0.1; done
URL=$(sed -n 's/^listening on //p' "$WORK/fake.out")
[ -n "$URL" ] || { echo "vorn-fake-platform did not start" >&2; exit 1; }
"$BIN" configure --name bench --account-id 123456789012 --access-key-id "$KEY" \
  --secret-access-key "$SECRET" >/dev/null

VORN="$BIN --auth bench --api-base-url $URL licensing requests-get --request r1"
# curl gets the same URL (unsigned: the fake answers 401 with a small JSON body,
# which costs it the same round trip).
CURL="curl -s $URL/software-licensing/v1/requests/r1"
$VORN >/dev/null  # fails here when the signed call does not succeed
hyperfine -N --warmup 10 --runs "${RUNS:-200}" --export-json "$WORK/get.json" "$VORN" "$CURL" >&2

python3 - "$WORK/get.json" <<'PY'
import json, os, sys
def row(*fields):
    if os.environ.get("BENCH_SUMMARY"):
        with open(os.environ["BENCH_SUMMARY"], "a") as f:
            f.write("\t".join(fields) + "\n")
r = json.load(open(sys.argv[1]))["results"]
vorn, curl = r[0]["median"], r[1]["median"]
print(f"signed GET, vorn-admin  {vorn*1000:8.3f} ms (median)")
print(f"same URL,   curl -s     {curl*1000:8.3f} ms (median)")
print(f"ratio vorn/curl         {vorn/curl:8.2f}  (target <= 0.40)")
cpu = [x["user"] + x["system"] for x in r]
print(f"cpu (user+sys) ratio    {cpu[0]/cpu[1]:8.2f}  ({cpu[0]*1000:.1f} ms vs {cpu[1]*1000:.1f} ms; less sensitive to a loaded machine)")
row("signed GET", f"{vorn*1000:.2f} ms", "curl -s", f"{curl*1000:.2f} ms", f"{vorn/curl:.2f}", "<= 0.40")
PY
