# Shared set-up of the completion tests: a private home holding two stored
# credentials, and the built binary first on PATH (the completions call it to
# list credential names). Sourced with the build directory as $1.
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VORN_CLI_HOME=$tmp/home HOME=$tmp/home
unset CI GITHUB_ACTIONS VORN_DEBUG
mkdir -p "$tmp/bin" "$tmp/home"
ln -s "$build/vorn-admin" "$tmp/bin/vorn-admin"
export PATH="$tmp/bin:$PATH"
for name in ci-bot default; do
  vorn-admin configure --profile prod --name "$name" --account-id acct-1 \
    --access-key-id AKIAEXAMPLE --secret-access-key not-a-secret >/dev/null
done

failures=0
# check LABEL GOT WANT...: every WANT must be a line of GOT.
check() {
  local label=$1 got=$2 w
  shift 2
  for w in "$@"; do
    if ! grep -qxF -- "$w" <<<"$got"; then
      echo "FAIL [$label]: missing \"$w\" in: $(tr '\n' ' ' <<<"$got")" >&2
      failures=$((failures + 1))
    fi
  done
}
# check_absent LABEL GOT UNWANTED...
check_absent() {
  local label=$1 got=$2 w
  shift 2
  for w in "$@"; do
    if grep -qxF -- "$w" <<<"$got"; then
      echo "FAIL [$label]: unexpected \"$w\"" >&2
      failures=$((failures + 1))
    fi
  done
}
finish() {
  if ((failures)); then
    echo "$failures failed" >&2
    exit 1
  fi
  echo "all completion checks passed"
}
