#!/usr/bin/env bash
# Runs every fuzz target for a short while on a copy of its seed corpus.
# Usage: fuzz/smoke.sh BUILD_DIR [SECONDS]   (BUILD_DIR configured with -DVORN_FUZZ=ON)
set -euo pipefail
build=${1:?usage: fuzz/smoke.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
for seeds in "$here"/corpus/*/; do
  target=$(basename "$seeds")
  bin="$build/fuzz/$target"
  if [ ! -x "$bin" ]; then
    echo "fuzz smoke: $target: not built at $bin" >&2
    failed=1
    continue
  fi
  mkdir -p "$work/$target"
  cp "$seeds"* "$work/$target/"
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work/$target" >"$work/$target.log" 2>&1; then
    runs=$(grep -m1 '^stat::number_of_executed_units' "$work/$target.log" | awk '{print $2}')
    echo "fuzz smoke: $target: ok (${runs:-?} runs, $(ls "$work/$target" | wc -l) inputs)"
  else
    echo "fuzz smoke: $target: FAILED" >&2
    tail -n 40 "$work/$target.log" >&2
    failed=1
  fi
done
exit "$failed"
