# Shared set-up of the terminal tests, sourced with the build directory as $1:
# a temporary directory $tmp and the fake platform running at $api, both gone
# on exit; a test adds its own clean-up commands to the array on_exit.
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
fake_pid=
on_exit=()
cleanup() {
  local c
  for c in "${on_exit[@]}"; do eval "$c" || true; done
  if [ -n "$fake_pid" ]; then kill "$fake_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
"$build/vorn-fake-platform" >"$tmp/fake.out" 2>&1 &
fake_pid=$!
for _ in $(seq 400); do grep -q listening "$tmp/fake.out" 2>/dev/null && break; sleep 0.05; done
api=$(sed -n 's/^listening on //p' "$tmp/fake.out")
[ -n "$api" ] || { echo "fake platform did not start" >&2; exit 1; }
