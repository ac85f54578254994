#!/usr/bin/env bash
# The sanitizer stage of CI, run after the README's test command (make test,
# which also installs the packages): every libFuzzer target for a short smoke
# run on its seed corpus, the tests of the code that runs on several threads
# (batch: its workers, shared session and throttle) built with clang under
# ThreadSanitizer, then the whole suite built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer. The sanitizer suite runs
# last so that the run ends with its ctest summary.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
started=$(date +%s)
stamp() { echo "ci: $1 after $(( $(date +%s) - started ))s"; }

cmake -S . -B build-asan -G Ninja -DVORN_SANITIZE=ON -DVORN_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang </dev/null
cmake --build build-asan -j "$jobs" </dev/null
stamp "sanitizer build done"

cmake -S . -B build-fuzz -G Ninja -DVORN_FUZZ=ON -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang </dev/null
cmake --build build-fuzz -j "$jobs" </dev/null
fuzz/smoke.sh build-fuzz 20 "$jobs" </dev/null
stamp "fuzz smoke done"

# Under ThreadSanitizer the program and only the tests that run it on several
# threads are built (VORN_TSAN); a race in vorn-admin ends it with status 66
# and its report on standard error, which the end-to-end tests compare.
cmake -S . -B build-tsan -G Ninja -DVORN_TSAN=ON -DVORN_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang </dev/null
cmake --build build-tsan -j "$jobs" --target vorn_tests </dev/null
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -j "$jobs" -R '^(Batch|BatchSession|CiIdentity|Retry|RetryThrottle)\.' </dev/null)
stamp "thread sanitizer tests done"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cd build-asan && ctest --output-on-failure -j "$jobs" -E 'Probe\.Run$' </dev/null
