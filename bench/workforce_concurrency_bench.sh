#!/usr/bin/env bash
# Twenty tier commands started at once with a workforce session that is about
# to expire: the renewal lock lets one of them renew and the others find the
# renewed session, so the platform sees exactly one renewal per burst and all
# twenty succeed. Reports the burst's wall time next to that of twenty
# commands with a fresh session.
#
# A workforce session is renewed against the API base URL of its profile
# ("prod", fixed at build time), not --api-base-url, so this benchmark builds
# vorn-admin once more with the prod URL on a fixed loopback port
# (BUILD_DIR/workforce-bench) and runs vorn-fake-platform of BUILD_DIR there.
# Sign-in goes through a real Secret Service (gnome-keyring) on a private
# D-Bus session bus.
#
# Usage: bench/workforce_concurrency_bench.sh BUILD_DIR
# Environment: WORKFORCE_PORT (47613), WORKFORCE_RUNS (timed bursts per case,
# 10), CONCURRENCY (20), JOBS (build jobs, 2).
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath "${1:-build}")
FAKE="$BUILD/vorn-fake-platform"
PORT=${WORKFORCE_PORT:-47613}
N=${CONCURRENCY:-20}
RUNS=${WORKFORCE_RUNS:-10}
API="http://127.0.0.1:$PORT"
OWN_BUILD="$BUILD/workforce-bench"
BIN="$OWN_BUILD/vorn-admin"

[ -x "$FAKE" ] || { echo "missing $FAKE: build the project first" >&2; exit 1; }
for tool in hyperfine python3 dbus-daemon dbus-send gnome-keyring-daemon cmake ninja; do
  command -v "$tool" >/dev/null || { echo "missing $tool (make bench-setup installs it)" >&2; exit 1; }
done
if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
  echo "port $PORT on 127.0.0.1 is taken: free it or set WORKFORCE_PORT (the prod URL is built in)" >&2
  exit 1
fi

# vorn-admin whose prod profile points at the fake (incremental after the first time).
echo "building $BIN (prod profile at $API)" >&2
cmake -S "$SRC" -B "$OWN_BUILD" -G Ninja -DVORN_PROD_API_BASE_URL="$API" \
  -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_BENCH=OFF >"$BUILD/workforce-bench.log" 2>&1 ||
  { cat "$BUILD/workforce-bench.log" >&2; exit 1; }
cmake --build "$OWN_BUILD" -j "${JOBS:-2}" --target vorn-admin >>"$BUILD/workforce-bench.log" 2>&1 ||
  { tail -30 "$BUILD/workforce-bench.log" >&2; exit 1; }

WORK=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
export VORN_CLI_HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" XDG_DATA_HOME="$WORK/data" HOME="$WORK"
mkdir -p "$VORN_CLI_HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" && chmod 700 "$VORN_CLI_HOME" "$XDG_RUNTIME_DIR"
unset CI GITHUB_ACTIONS DISPLAY HTTP_PROXY HTTPS_PROXY http_proxy https_proxy ALL_PROXY all_proxy

# A session bus of our own and a keyring whose login collection is unlocked.
# shellcheck source=scripts/private-keyring.sh
source "$SRC/scripts/private-keyring.sh"
start_private_keyring "$WORK"

"$FAKE" --port "$PORT" >"$WORK/fake.out" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do grep -q '^listening on ' "$WORK/fake.out" 2>/dev/null && break; sleep 0.05; done
[ "$(sed -n 's/^listening on //p' "$WORK/fake.out")" = "$API" ] ||
  { echo "vorn-fake-platform did not start on $API:" >&2; cat "$WORK/fake.out" >&2; exit 1; }

"$BIN" auth workforce login --email alice@example.com --account-id acct-1 --permission-set-id ps-1 \
  --api-base-url "$API" >"$WORK/login.out" 2>&1 ||
  { echo "workforce login failed:" >&2; cat "$WORK/login.out" >&2; exit 1; }

# One burst: N tier commands at once; fails unless every one exits 0.
cat >"$WORK/burst.sh" <<BURST
#!/usr/bin/env bash
set -u
ps=()
for i in \$(seq $N); do
  "$BIN" licensing requests-get --request r1 --api-base-url "$API" >"$WORK/out.\$i" 2>&1 &
  ps+=(\$!)
done
failed=0
for p in "\${ps[@]}"; do wait "\$p" || failed=\$((failed + 1)); done
[ "\$failed" = 0 ] || { echo "\$failed of $N commands failed" >&2; cat "$WORK"/out.* >&2; exit 1; }
BURST
# Leaves the stored session a minute from expiry (inside the renewal window).
cat >"$WORK/expire.py" <<'PY'
import datetime, json, os, sys
path = os.path.join(os.environ["VORN_CLI_HOME"], "credentials.json")
with open(path) as f:
    doc = json.load(f)
soon = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=60)
hits = 0
for c in doc["credentials"]:
    if c.get("kind") == "workforce-sts":
        c["expiration"] = soon.strftime("%Y-%m-%dT%H:%M:%SZ")
        hits += 1
if hits != 1:
    sys.exit(f"expected one workforce credential, found {hits}")
tmp = path + ".bench"
with open(tmp, "w") as f:
    json.dump(doc, f, indent=2)
os.chmod(tmp, 0o600)
os.replace(tmp, path)
PY
chmod +x "$WORK/burst.sh"

renewals() { grep -c '^workforce POST /identity/v1/sts/get-session-token 200$' "$WORK/fake.out" || true; }
refreshes() { grep -c '^workforce POST /realms/acme/protocol/openid-connect/token ' "$WORK/fake.out" || true; }

# Fresh session: no renewal expected.
before=$(renewals)
hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$WORK/fresh.json" -n "$N x tier GET, fresh session" \
  "$WORK/burst.sh" >&2
fresh_renewals=$(($(renewals) - before))

# Expiring session: one renewal per burst (warm-up included).
before=$(renewals)
before_refresh=$(refreshes)
hyperfine -N --warmup 1 --runs "$RUNS" --prepare "python3 $WORK/expire.py" \
  --export-json "$WORK/expiring.json" -n "$N x tier GET, expiring session" "$WORK/burst.sh" >&2
bursts=$((RUNS + 1))
exp_renewals=$(($(renewals) - before))
exp_refreshes=$(($(refreshes) - before_refresh))

python3 - "$WORK" "$N" "$bursts" "$exp_renewals" "$exp_refreshes" "$fresh_renewals" <<'PY'
import glob, json, os, sys
work, n, bursts, renewals, refreshes, fresh_renewals = sys.argv[1], *map(int, sys.argv[2:])
# Every command of the last burst signed with the session that renewal stored.
with open(os.path.join(os.environ["VORN_CLI_HOME"], "credentials.json")) as f:
    stored = [c["access_key_id"] for c in json.load(f)["credentials"] if c.get("kind") == "workforce-sts"]
used = set()
for path in glob.glob(f"{work}/out.*"):
    with open(path) as f:
        used.add(json.load(f).get("access_key_id"))
same_key = used == set(stored)
def row(*fields):
    if os.environ.get("BENCH_SUMMARY"):
        with open(os.environ["BENCH_SUMMARY"], "a") as f:
            f.write("\t".join(fields) + "\n")
fresh = json.load(open(f"{work}/fresh.json"))["results"][0]
exp = json.load(open(f"{work}/expiring.json"))["results"][0]
print(f"{n} concurrent tier GETs, fresh session     {fresh['median']*1000:8.1f} ms wall (median of {len(fresh['times'])})")
print(f"{n} concurrent tier GETs, expiring session  {exp['median']*1000:8.1f} ms wall (median of {len(exp['times'])})")
print(f"ratio expiring/fresh                         {exp['median']/fresh['median']:8.2f}")
print(f"renewals seen by the platform: {renewals} STS sessions, {refreshes} refresh grants "
      f"for {bursts} bursts (expected {bursts}); fresh bursts: {fresh_renewals} (expected 0)")
print("all commands exited 0")
print("the last burst signed with the renewed session only" if same_key else
      f"the last burst signed with {sorted(map(str, used))}, the stored session is {stored}")
ok = renewals == bursts and refreshes == bursts and fresh_renewals == 0 and same_key
per = f"{renewals / bursts:.2f}" if bursts else "?"
row(f"{n} tier GETs, expiring workforce session", f"{exp['median']*1000:.1f} ms",
    f"{n} tier GETs, fresh session", f"{fresh['median']*1000:.1f} ms",
    f"{exp['median']/fresh['median']:.2f}", f"1 renewal per burst (saw {per})")
sys.exit(0 if ok else 1)
PY
