#!/usr/bin/env bash
# Runs every benchmark side by side with its reference and prints the ratios.
# Usage: bench/run.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
echo "== start-up"
bench/startup.sh "$BUILD"
for b in bench/*_bench.sh; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b" _bench.sh)"
  "$b" "$BUILD"
done
