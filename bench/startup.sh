#!/usr/bin/env bash
# Start-up time of vorn-admin against a minimal C program, side by side.
# Usage: bench/startup.sh BUILD_DIR
set -euo pipefail
BUILD=$(realpath "${1:-build}")
BIN="$BUILD/vorn-admin"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cc -O2 -o "$WORK/hello" "$(dirname "$0")/hello.c"
export VORN_CLI_HOME="$WORK"
# The group with the most rows; LARGEST_GROUP= (empty) leaves it out.
LARGEST=${LARGEST_GROUP-provisioning}
cmds=("$WORK/hello" "$BIN version" "$BIN help")
[ -n "$LARGEST" ] && cmds+=("$BIN $LARGEST help")
hyperfine -N --warmup 20 --runs "${RUNS:-300}" --export-json "$WORK/startup.json" "${cmds[@]}" >&2
python3 - "$WORK/startup.json" <<'PY'
import json, os, sys
r = json.load(open(sys.argv[1]))["results"]
base = r[0]["median"]
print(f"{'command':40} {'median ms':>10} {'ratio':>7}")
for x in r:
    name = x["command"].split("/")[-1]
    print(f"{name:40} {x['median']*1000:10.3f} {x['median']/base:7.2f}")
    if x is not r[0] and os.environ.get("BENCH_SUMMARY"):
        with open(os.environ["BENCH_SUMMARY"], "a") as f:
            f.write("\t".join(["start-up: " + name.removeprefix("vorn-admin "), f"{x['median']*1000:.2f} ms",
                               "C hello", f"{base*1000:.2f} ms", f"{x['median']/base:.2f}", "<= 1.60"]) + "\n")
PY
