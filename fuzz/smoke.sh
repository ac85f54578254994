#!/usr/bin/env bash
# Runs every fuzz target for a while on a copy of its seed corpus and reports
# executions, CPU seconds and corpus size per target.
# Usage: fuzz/smoke.sh BUILD_DIR [SECONDS] [PARALLEL]
#   BUILD_DIR configured with -DVORN_FUZZ=ON; SECONDS per target (default 20);
#   PARALLEL targets at a time (default 1). FUZZ_KEEP=DIR keeps the grown
#   corpora there instead of deleting them. FUZZ_CPU=1 makes SECONDS a budget
#   of CPU seconds per target instead of wall seconds, so that a long run on a
#   busy machine still gives every target its full share. FUZZ_TARGETS="a b"
#   runs only those targets.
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
  local timing=() wall=$seconds status=0
  [ -x /usr/bin/time ] && timing=(/usr/bin/time -f '%U %S' -o "$work/$target.cpu")
  [ "${FUZZ_CPU:-0}" = 1 ] && wall=$((seconds * 100))
  "${timing[@]}" "$bin" -max_total_time="$wall" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$target-" "$corpus" >"$work/$target.log" 2>&1 &
  local pid=$!
  if [ "${FUZZ_CPU:-0}" = 1 ]; then
    # Interrupt the fuzzer (it prints its final stats and exits with 72) once
    # its own CPU time reaches the budget.
    local fuzzer
    while kill -0 "$pid" 2>/dev/null; do
      sleep 5
      fuzzer=$pid
      if [ ${#timing[@]} -gt 0 ]; then
        fuzzer=$(pgrep -P "$pid" | head -n 1 || true)
        [ -n "$fuzzer" ] || continue  # not started yet, or just ended
      fi
      local ticks
      ticks=$(awk '{print $14 + $15}' "/proc/$fuzzer/stat" 2>/dev/null || echo 0)
      if [ "$ticks" -ge $((seconds * $(getconf CLK_TCK))) ]; then
        kill -INT "$fuzzer" 2>/dev/null || true
        break
      fi
    done
  fi
  wait "$pid" || status=$?
  if [ "$status" = 0 ] || { [ "${FUZZ_CPU:-0}" = 1 ] && [ "$status" = 72 ]; }; then
    local runs cpu="?"
    runs=$(grep -m1 '^stat::number_of_executed_units' "$work/$target.log" | awk '{print $2}')
    [ -f "$work/$target.cpu" ] && cpu=$(tail -n 1 "$work/$target.cpu" | awk '{printf "%.0f", $1 + $2}')
    echo "fuzz: $target: ok (${runs:-?} runs, ${cpu} CPU s, $(ls "$corpus" | wc -l) inputs)"
  else
    echo "fuzz: $target: FAILED" >&2
    tail -n 40 "$work/$target.log" >&2
    ls "$work/$target-"* 2>/dev/null >&2 || true
    touch "$work/$target.failed"
  fi
}

for seeds in "$here"/corpus/*/; do
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $(basename "$seeds") "* ]]; then
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$(basename "$seeds")" "$seeds" &
done
wait
! ls "$work"/*.failed >/dev/null 2>&1
