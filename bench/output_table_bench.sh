#!/usr/bin/env bash
# `--output table` (and `--output text`) of list answers of 10,000, 20,000
# and 40,000 rows, timed as whole processes that read, parse and render the
# answer: the time per row must not grow with the rows (4x the rows, at most
# 4.4x the time). The rows are shaped like a device list: keys in answer
# order, a few members missing, wide and combining characters, a nested
# object written as compact JSON.
# Usage: bench/output_table_bench.sh BUILD_DIR
set -euo pipefail
BUILD=$(realpath "${1:-build}")
BIN="$BUILD/pretty-json-bench"
[ -x "$BIN" ] || { echo "missing $BIN: build the project first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "missing hyperfine (make setup installs it)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
SIZES=(10000 20000 40000)

for n in "${SIZES[@]}"; do
  python3 - "$n" "$WORK/rows$n.json" <<'PY'
import json, sys
n, path = int(sys.argv[1]), sys.argv[2]
names = ["gateway", "sensor", "東京-relay", "cafe\u0301", "edge\tnode", "meter"]
states = ["ACTIVE", "PROVISIONING", "SUSPENDED"]
rows = []
for i in range(n):
    r = {"thingId": f"thing-{i:06d}", "name": f"{names[i % len(names)]}-{i}",
         "state": states[i % len(states)], "id": 9007199254740993 + i * 7919,
         "firmware": {"version": f"{i % 9}.{i % 20}.{i % 99}", "channel": "stable"}}
    if i % 5 == 0:
        del r["firmware"]
    if i % 7 == 0:
        r["note"] = "moved\nto rack 3"
    rows.append(r)
json.dump({"items": rows}, open(path, "w"), ensure_ascii=False)
PY
done

cmds=()
for n in "${SIZES[@]}"; do
  cmds+=(-n "table $n" "$BIN --query items --output table $WORK/rows$n.json")
done
for n in "${SIZES[@]}"; do
  cmds+=(-n "text $n" "$BIN --query items --output text $WORK/rows$n.json")
done
hyperfine -N --warmup 2 --runs "${RUNS:-15}" --export-json "$WORK/times.json" "${cmds[@]}" >&2

python3 - "$WORK/times.json" "${SIZES[@]}" <<'PY'
import json, os, sys
r = json.load(open(sys.argv[1]))["results"]
sizes = [int(x) for x in sys.argv[2:]]
ok = True
print(f"{'output':8} {'rows':>7} {'median ms':>10} {'per row us':>11}")
for k, fmt in enumerate(("table", "text")):
    med = [r[k * len(sizes) + j]["median"] for j in range(len(sizes))]
    for n, m in zip(sizes, med):
        print(f"{fmt:8} {n:7d} {m*1000:10.2f} {m/n*1e6:11.3f}")
    ratio = med[-1] / med[0]
    scale = sizes[-1] / sizes[0]
    limit = 1.1 * scale
    ok = ok and ratio <= limit
    print(f"{fmt}: {scale:.0f}x the rows took {ratio:.2f}x the time (limit {limit:.1f})")
    if os.environ.get("BENCH_SUMMARY"):
        with open(os.environ["BENCH_SUMMARY"], "a") as f:
            f.write("\t".join([f"--output {fmt}, {sizes[-1]//1000}k rows", f"{med[-1]*1000:.1f} ms",
                               f"same, {sizes[0]//1000}k rows", f"{med[0]*1000:.1f} ms",
                               f"{ratio:.2f}", f"<= {limit:.1f}"]) + "\n")
sys.exit(0 if ok else 1)
PY
