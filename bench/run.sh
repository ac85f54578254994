#!/usr/bin/env bash
# Runs every benchmark side by side with its reference, prints each one's own
# table and then one summary of all the ratios. With RESULTS_MD, also writes
# the run (date, machine, load average at the start, summary) there as
# Markdown, e.g. bench/RESULTS.md.
# A benchmark that fails is reported and the others still run; the exit
# status is then 1.
# Usage: bench/run.sh BUILD_DIR [RESULTS_MD]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RESULTS=${2:-}
SUMMARY=$(mktemp)
trap 'rm -f "$SUMMARY"' EXIT
export BENCH_SUMMARY="$SUMMARY"

started=$(date -u '+%Y-%m-%d %H:%M UTC')
load=$(cut -d' ' -f1-3 /proc/loadavg)
distro=$(lsb_release -ds 2>/dev/null || echo "Debian $(cat /etc/debian_version 2>/dev/null || echo '?')")
memory=$(free -g | awk '/^Mem:/ {print $2 " GiB"}')
machine="$(nproc) cores, $memory memory, $distro, kernel $(uname -r)"
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "date:    $started (commit $commit)"
echo "machine: $machine"
echo "load average at start (1/5/15 min): $load"

failed=()
run() {
  local name=$1
  shift
  echo
  echo "== $name"
  if ! "$@"; then
    failed+=("$name")
    printf '%s\tFAILED\t-\t-\t-\t-\n' "$name" >>"$SUMMARY"
  fi
}
run start-up bench/startup.sh "$BUILD"
for b in bench/*_bench.sh; do
  [ -x "$b" ] || continue
  run "$(basename "$b" _bench.sh)" "$b" "$BUILD"
done
ended_load=$(cut -d' ' -f1-3 /proc/loadavg)

# The summary as a Markdown table (readable as plain text too).
table=$(python3 - "$SUMMARY" <<'PY'
import sys
head = ["command", "median", "reference", "reference median", "ratio", "target"]
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
rows = [r + ["-"] * (len(head) - len(r)) for r in rows]
w = [max(len(x) for x in col) for col in zip(head, *rows)]
def line(r):
    return "| " + " | ".join(x.ljust(n) for x, n in zip(r, w)) + " |"
print(line(head))
print("|" + "|".join("-" * (n + 2) for n in w) + "|")
for r in rows:
    print(line(r))
PY
)
echo
echo "== summary (ratio = median / reference median; load average $load at start, $ended_load at the end)"
echo "$table"

if [ -n "$RESULTS" ]; then
  {
    echo "# Benchmark results"
    echo
    echo "Written by \`bench/run.sh $BUILD $RESULTS\` (also \`make bench BENCH_RESULTS=$RESULTS\`)."
    echo "Ratios are medians of whole-process wall times (hyperfine -N) over the reference's median."
    echo
    echo "- date: $started, commit $commit"
    echo "- machine: $machine"
    echo "- load average (1/5/15 min): $load at start, $ended_load at the end"
    echo
    echo "$table"
    if [ ${#failed[@]} -gt 0 ]; then
      echo
      echo "Failed: ${failed[*]}"
    fi
  } >"$RESULTS"
  echo "wrote $RESULTS"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
