#!/usr/bin/env bash
# `auth status` and `configure` over credentials files of 1,000 and 10,000
# records: both must grow linearly with the file (10x the records, < 12x the time).
# Usage: bench/auth_status_bench.sh BUILD_DIR
set -euo pipefail
BUILD=$(realpath "${1:-build}")
BIN="$BUILD/vorn-admin"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# A file of N service-user records shaped like the ones configure writes,
# every fourth one a pasted session with a recorded expiry.
generate() {
  python3 - "$1" "$2" <<'PY'
import json, sys
n, path = int(sys.argv[1]), sys.argv[2]
creds = []
for i in range(n):
    name = "default" if i == n // 2 else f"svc-{(i * 7919) % n:05d}"
    c = {"name": name, "kind": "service-user", "profile": "prod",
         "created_at": "2026-01-02T03:04:05Z", "updated_at": "2026-01-02T03:04:05Z",
         "account_id": f"acct-{i % 97:04d}", "access_key_id": f"AKIA{i:016d}",
         "secret_access_key": f"bench-secret-{i:08d}-xxxxxxxxxxxxxxxxxxxxxxxx",
         "expiration": "0001-01-01T00:00:00Z", "no_console_access": True}
    if i % 4 == 0:
        c["access_key_id"] = f"ASIA{i:016d}"
        c["session_token"] = "bench-session-" + "t" * 200
        c["expiration"] = "2026-08-19T12:00:00Z"
    creds.append(c)
with open(path, "w") as f:
    json.dump({"version": 1, "credentials": creds}, f, indent=2)
    f.write("\n")
PY
  chmod 600 "$2"
}

for n in 1000 10000; do
  mkdir -m 700 "$WORK/h$n"
  generate "$n" "$WORK/h$n/credentials.json"
  printf '%6d records: %s bytes\n' "$n" "$(stat -c %s "$WORK/h$n/credentials.json")"
done

KEYS="--name bench --account-id acct-bench --access-key-id AKIABENCH --secret-access-key bench-secret"
run() {
  hyperfine -N --warmup 3 --runs "${RUNS:-30}" --export-json "$WORK/$1.json" \
    -n "$1 1k" "env VORN_CLI_HOME=$WORK/h1000 $BIN $2" \
    -n "$1 10k" "env VORN_CLI_HOME=$WORK/h10000 $BIN $2" >&2
}
run status "auth status"
run status-json "auth status --json"
run configure "configure $KEYS"

python3 - "$WORK" <<'PY'
import json, os, sys
work, worst = sys.argv[1], 0.0
def row(*fields):
    if os.environ.get("BENCH_SUMMARY"):
        with open(os.environ["BENCH_SUMMARY"], "a") as f:
            f.write("\t".join(fields) + "\n")
print(f"{'command':14} {'1k median ms':>13} {'10k median ms':>14} {'ratio':>6}")
for name in ("status", "status-json", "configure"):
    r = json.load(open(f"{work}/{name}.json"))["results"]
    small, large = r[0]["median"], r[1]["median"]
    worst = max(worst, large / small)
    print(f"{name:14} {small*1000:13.2f} {large*1000:14.2f} {large/small:6.2f}")
    cmd = "configure" if name == "configure" else "auth " + name.replace("-json", " --json")
    row(f"{cmd}, 10k records", f"{large*1000:.2f} ms", "same, 1k records", f"{small*1000:.2f} ms",
        f"{large/small:.2f}", "< 12")
limit = 12.0
print(f"largest ratio {worst:.2f} (limit {limit:.0f}x for 10x the records)")
sys.exit(0 if worst < limit else 1)
PY
