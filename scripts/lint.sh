#!/usr/bin/env bash
# `make lint`: the naming convention of .clang-tidy (ARCHITECTURE.md, "Naming")
# over the program's own sources, src/, tools/, bench/ and fuzz/, warnings as
# errors. clang-tidy reads each file's flags from the compilation database of
# a configured build; configuring is enough, nothing is compiled. The fuzz
# targets are only in a configuration of their own (clang, VORN_FUZZ), kept in
# BUILD_DIR/lint-fuzz.
# usage: scripts/lint.sh BUILD_DIR JOBS [CMAKE_FLAG...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 jobs=$2
shift 2

cmake -S . -B "$build" -G Ninja -DVORN_BUILD_TESTS=ON -DVORN_BUILD_BENCH=ON "$@" >/dev/null
cmake -S . -B "$build/lint-fuzz" -G Ninja -DVORN_FUZZ=ON -DVORN_BUILD_TESTS=OFF \
  -DVORN_BUILD_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null

# One clang-tidy per file; its count of the warnings it left out (those of
# the libraries' own headers) is not shown.
tidy() {
  local db=$1
  shift
  find "$@" -name '*.cpp' -print0 | sort -z |
    xargs -0 -P "$jobs" -n 1 clang-tidy --quiet -p "$db" 2>&1 |
    { grep -v '^[0-9]* warnings\? generated\.$' || true; }
}
status=0
tidy "$build" src tools bench || status=1
tidy "$build/lint-fuzz" fuzz || status=1
if [ "$status" -ne 0 ]; then
  echo "lint: names above break the convention of .clang-tidy" >&2
  exit 1
fi
echo "lint: src, tools, bench and fuzz follow the naming convention"
