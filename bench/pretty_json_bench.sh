#!/usr/bin/env bash
# Times the re-indenting of an 11 MB API answer against `jq -S .` and reports
# the peak resident memory of both. Then times a query on the same answer:
# parse, evaluate and print `items[?state=='ACTIVE'].thingId`, against
# printing the answer without a query (target: at most 1.2 times as long) and
# against the same selection by jq (target: at least 10 times faster).
# Builds nothing: pass the build directory holding pretty-json-bench
# (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
bin="$build/pretty-json-bench"
[ -x "$bin" ] || { echo "missing $bin: build the project first" >&2; exit 1; }
for tool in hyperfine jq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (make setup installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input="$work/big.json"
"$here/make_big_json.sh" "$input"

# Same document either way (jq writes non-ASCII and <>& literally).
"$bin" "$input" | jq -S . >"$work/ours.json"
jq -S . "$input" >"$work/jq.json"
cmp -s "$work/ours.json" "$work/jq.json" && echo "output: same document as jq -S ." ||
  echo "output: differs from jq -S . (check)"

hyperfine -N --warmup 2 --runs "${RUNS:-10}" --export-markdown "$work/times.md" \
  --export-json "$work/times.json" "$bin $input" "jq -S . $input"
cat "$work/times.md"

size=$(wc -c <"$input")
rss=()
for cmd in "$bin" "jq -S ."; do
  r=$(/usr/bin/time -v $cmd "$input" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
  rss+=("$r")
  awk -v c="$cmd" -v r="$r" -v s="$size" \
    'BEGIN { printf "peak RSS %-22s %8d KiB = %.2f x input (%d bytes)\n", c, r, r * 1024 / s, s }'
done

python3 - "$work/times.json" "$size" "${rss[@]}" <<'PY'
import json, os, sys
r = json.load(open(sys.argv[1]))["results"]
ours, jq = r[0]["median"], r[1]["median"]
print(f"ratio PrettyJSON/jq     {ours/jq:8.2f}  ({ours*1000:.0f} ms vs {jq*1000:.0f} ms, medians)")
if os.environ.get("BENCH_SUMMARY"):
    size, rss_ours, rss_jq = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    with open(os.environ["BENCH_SUMMARY"], "a") as f:
        f.write("\t".join(["PrettyJSON, 11 MB", f"{ours*1000:.0f} ms", "jq -S .", f"{jq*1000:.0f} ms",
                           f"{ours/jq:.2f}", "<= 0.20"]) + "\n")
        f.write("\t".join(["PrettyJSON peak RSS", f"{rss_ours/1024:.0f} MiB", "answer size",
                           f"{size/2**20:.1f} MiB", f"{rss_ours*1024/size:.2f}", "<= 6"]) + "\n")
        f.write("\t".join(["jq -S . peak RSS", f"{rss_jq/1024:.0f} MiB", "answer size",
                           f"{size/2**20:.1f} MiB", f"{rss_jq*1024/size:.2f}", "reference"]) + "\n")
PY

# A query on the same answer.
expr="items[?state=='ACTIVE'].thingId"
jqexpr='[.items[] | select(.state=="ACTIVE") | .thingId]'
"$bin" --query "$expr" "$input" >"$work/query-ours.json"
jq "$jqexpr" "$input" >"$work/query-jq.json"
python3 - "$work/query-ours.json" "$work/query-jq.json" <<'PY'
import json, sys
a, b = (json.load(open(p)) for p in sys.argv[1:3])
print(f"query result: {len(a)} ids, " + ("same as jq" if a == b else "DIFFERS from jq (check)"))
sys.exit(0 if a == b else 1)
PY
hyperfine -N --warmup 2 --runs "${RUNS:-10}" --export-markdown "$work/query.md" \
  --export-json "$work/query.json" \
  "$bin --query \"$expr\" $input" "$bin $input" "jq '$jqexpr' $input"
cat "$work/query.md"
python3 - "$work/query.json" <<'PY'
import json, os, sys
r = json.load(open(sys.argv[1]))["results"]
query, plain, jq = (x["median"] for x in r)
print(f"ratio query/print        {query/plain:8.2f}  ({query*1000:.0f} ms vs {plain*1000:.0f} ms, medians)")
print(f"ratio query/jq           {query/jq:8.3f}  ({jq*1000:.0f} ms for jq)")
if os.environ.get("BENCH_SUMMARY"):
    with open(os.environ["BENCH_SUMMARY"], "a") as f:
        f.write("\t".join(["--query filter, 11 MB", f"{query*1000:.0f} ms", "printing without a query",
                           f"{plain*1000:.0f} ms", f"{query/plain:.2f}", "<= 1.2"]) + "\n")
        f.write("\t".join(["--query filter, 11 MB", f"{query*1000:.0f} ms", "jq select",
                           f"{jq*1000:.0f} ms", f"{query/jq:.3f}", "<= 0.10"]) + "\n")
PY
