#!/usr/bin/env bash
# Runs every fuzz target for a while on a copy of its seed corpus and reports
# executions, CPU seconds and corpus size per target.
# Usage: fuzz/smoke.sh BUILD_DIR [SECONDS] [PARALLEL]
#   BUILD_DIR configured with -DVORN_FUZZ=ON; SECONDS per target (default 20);
#   PARALLEL targets at a time (default 1). FUZZ_KEEP=DIR keeps the grown
#   corpora there instead of deleting them.
set -euo pipefail
build=${1:?usage: fuzz/smoke.sh BUILD_DIR [SECONDS] [PARALLEL]}
seconds=${2:-20}
parallel=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keep=${FUZZ_KEEP:-$work/corpora}

# One target: prints its line and leaves "$work/<target>.failed" on a finding.
run_target() {
  local target=$1 seeds=$2 bin="$build/fuzz/$1" corpus="$keep/$1"
  if [ ! -x "$bin" ]; then
    echo "fuzz: $target: not built at $bin" >&2
    touch "$work/$target.failed"
    return
  fi
  mkdir -p "$corpus"
  cp -n "$seeds"* "$corpus/"
  local timing=()
  [ -x /usr/bin/time ] && timing=(/usr/bin/time -f '%U %S' -o "$work/$target.cpu")
  if "${timing[@]}" "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/$target-" "$corpus" >"$work/$target.log" 2>&1; then
    local runs cpu="?"
    runs=$(grep -m1 '^stat::number_of_executed_units' "$work/$target.log" | awk '{print $2}')
    [ -f "$work/$target.cpu" ] && cpu=$(awk '{printf "%.0f", $1 + $2}' "$work/$target.cpu")
    echo "fuzz: $target: ok (${runs:-?} runs, ${cpu} CPU s, $(ls "$corpus" | wc -l) inputs)"
  else
    echo "fuzz: $target: FAILED" >&2
    tail -n 40 "$work/$target.log" >&2
    ls "$work/$target-"* 2>/dev/null >&2 || true
    touch "$work/$target.failed"
  fi
}

for seeds in "$here"/corpus/*/; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$(basename "$seeds")" "$seeds" &
done
wait
! ls "$work"/*.failed >/dev/null 2>&1
