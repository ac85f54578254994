#!/usr/bin/env bash
# Peak resident memory of re-indenting hostile answers, against their size.
# The bound it checks (also in the README):
#   peak RSS <= 10 x answer + 8 MiB, for every input,
# where the answer itself (held by the caller) is one of the 10: at most 8 are
# the document (16 bytes per value, and a value takes at least 2 bytes of
# JSON), the rest the transient scratch of sorting and folding keys. Shapes: deep
# (copies of arrays nested to the limit of 1000 levels, and one level beyond,
# which is printed as received), wide (one array of 5 million small values),
# long strings (escapes and multi-byte text), many keys (an object of a
# million members in shuffled order), and the 11 MB answer of
# pretty_json_bench.sh. Builds nothing: pass the build directory holding
# pretty-json-bench (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
bin="$build/pretty-json-bench"
[ -x "$bin" ] || { echo "missing $bin: build the project first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (make setup installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import json, random, sys
w = sys.argv[1]
rnd = random.Random(7)
def nested(depth, copies):
    one = "[" * depth + "1" + "]" * depth
    return "[" + ",".join([one] * copies) + "]"
shapes = {
    # the outer array makes 1000 levels in all
    "deep-1000": nested(999, 600),
    "deep-1001": nested(1000, 4000),
    "wide": "[" + ",".join(["0"] * 5_000_000) + "]",
    "long-strings": json.dumps(["\u00e9<\\\"\n" * 1_000_000, "x" * 8_000_000, "\u20ac\U0001F680" * 1_000_000],
                               ensure_ascii=False),
    "many-keys": "{" + ",".join(f'"k{i:07d}":{i}' for i in rnd.sample(range(1_000_000), 1_000_000)) + "}",
    "tiny": "[1]",
}
for name, text in shapes.items():
    with open(f"{w}/{name}.json", "w", encoding="utf-8") as f:
        f.write(text)
PY
"$here/make_big_json.sh" "$work/answer-11MB.json" >/dev/null

measure() {  # prints "peak_kib seconds output_bytes"
  /usr/bin/time -f '%M %e' -o "$work/time" "$bin" "$1" | wc -c >"$work/out"
  echo "$(cat "$work/time") $(cat "$work/out")"
}
read -r base _ _ < <(measure "$work/tiny.json")
printf '%-14s %10s %12s %10s %8s %9s %s\n' shape "answer MiB" "output MiB" "peak MiB" seconds "peak/ans" "(peak-base)/answer"
fail=0
rows=()
for shape in deep-1000 deep-1001 wide long-strings many-keys answer-11MB; do
  f="$work/$shape.json"
  size=$(wc -c <"$f")
  read -r peak secs out < <(measure "$f")
  line=$(awk -v s="$shape" -v n="$size" -v p="$peak" -v b="$base" -v t="$secs" -v o="$out" 'BEGIN {
    printf "%-14s %10.1f %12.1f %10.1f %8.2f %9.2f %.2f", s, n/2^20, o/2^20, p/1024, t, p*1024/n, (p-b)*1024/n }')
  echo "$line"
  rows+=("$shape $size $peak $secs")
  # The bound: 10 x answer + 8 MiB.
  if [ "$peak" -gt $(( size * 10 / 1024 + 8192 )) ]; then
    echo "  over the bound of 10 x answer + 8 MiB" >&2
    fail=1
  fi
done
echo "baseline peak (answer [1]): $((base / 1024)) MiB"

if [ -n "${BENCH_SUMMARY:-}" ]; then
  for r in "${rows[@]}"; do
    read -r shape size peak secs <<<"$r"
    awk -v s="$shape" -v n="$size" -v p="$peak" 'BEGIN {
      printf "PrettyJSON peak RSS, %s\t%.0f MiB\tanswer size\t%.1f MiB\t%.2f\t<= 10 x answer + 8 MiB\n",
        s, p/1024, n/2^20, p*1024/n }' >>"$BENCH_SUMMARY"
  done
fi
exit $fail
