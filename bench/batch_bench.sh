#!/usr/bin/env bash
# `vorn-admin batch` against `xargs -P` of single calls over a network with
# delay, and many lines against the local fake; bench/batch_bench.py says
# what is measured and the targets.
# Usage: bench/batch_bench.sh BUILD_DIR
# Environment: CALLS (200), PARALLEL (8), DELAY_MS (50), LINES (10000), RUNS (3).
set -euo pipefail
exec python3 "$(dirname "$0")/batch_bench.py" "${1:-build}"
