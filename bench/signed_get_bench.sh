#!/usr/bin/env bash
# A signed tier GET (whole vorn-admin process) against `curl -s` of the same
# URL and against the AWS CLI v2 (Debian's awscli) listing functions on the
# same server, all against vorn-fake-platform on loopback. Target: vorn-admin
# takes at most 0.4x the wall time of curl; the AWS CLI is a reference only.
# Usage: bench/signed_get_bench.sh BUILD_DIR
# Environment: RUNS (vorn-admin and curl, 200), AWS_RUNS (20), AWS_BIN
# (/usr/bin/aws, the Debian package's; the row is skipped when it is missing).
set -euo pipefail
BUILD=$(realpath "${1:-build}")
BIN="$BUILD/vorn-admin"
AWS_BIN=${AWS_BIN:-/usr/bin/aws}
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

# The AWS CLI signs with dummy keys and reads no configuration of the user's:
# the fake answers GET /2015-03-31/functions/ with an empty list (200).
AWS_STATE=skipped
if [ -x "$AWS_BIN" ] && "$AWS_BIN" --version >/dev/null 2>&1; then
  mkdir -m 700 "$WORK/aws"
  : >"$WORK/aws/config"
  : >"$WORK/aws/credentials"
  export AWS_ACCESS_KEY_ID=AKIADUMMYDUMMYDUMMY0 AWS_SECRET_ACCESS_KEY=dummy-secret-not-real
  export AWS_DEFAULT_REGION=us-east-1 AWS_CONFIG_FILE="$WORK/aws/config"
  export AWS_SHARED_CREDENTIALS_FILE="$WORK/aws/credentials" AWS_EC2_METADATA_DISABLED=true
  export AWS_PAGER="" AWS_CLI_AUTO_PROMPT=off HOME="$WORK/aws"
  unset AWS_PROFILE AWS_SESSION_TOKEN AWS_ENDPOINT_URL
  AWS="$AWS_BIN --endpoint-url $URL lambda list-functions"
  if $AWS >"$WORK/aws.out" 2>&1; then
    AWS_STATE=ok
    echo "aws: $("$AWS_BIN" --version 2>&1 | cut -d' ' -f1) exits 0 on the fake ($(tr -d ' \n' <"$WORK/aws.out"))" >&2
  else
    # A failing call still costs the same round trip; time it all the same.
    AWS_STATE=failed
    echo "aws: exits non-zero against the fake (timed anyway): $(head -c 300 "$WORK/aws.out")" >&2
  fi
  hyperfine -N -i --warmup 2 --runs "${AWS_RUNS:-20}" --export-json "$WORK/aws.json" "$AWS" >&2
else
  echo "aws: $AWS_BIN not installed (make bench-setup installs awscli)" >&2
fi

python3 - "$WORK/get.json" "$WORK/aws.json" "$AWS_STATE" <<'PY'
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
state = sys.argv[3]
if state == "skipped":
    print("aws lambda list-functions   skipped (AWS CLI not installed)")
    print("ratio vorn/aws              skipped")
    row("signed GET", f"{vorn*1000:.2f} ms", "aws lambda list-functions", "skipped", "skipped", "reference")
else:
    aws = json.load(open(sys.argv[2]))["results"][0]["median"]
    note = "" if state == "ok" else "  (aws exited non-zero)"
    print(f"aws lambda list-functions {aws*1000:8.1f} ms (median){note}")
    print(f"ratio vorn/aws          {vorn/aws:8.3f}")
    row("signed GET", f"{vorn*1000:.2f} ms", "aws lambda list-functions" + (" (failed)" if note else ""),
        f"{aws*1000:.1f} ms", f"{vorn/aws:.3f}", "reference")
PY
