#!/usr/bin/env bash
# The device login's countdown in a real terminal (tmux): shown while the
# login waits for approval, erased when the wait ends; never written when
# standard error is not a terminal.
source "$(dirname "$0")/common.sh"
command -v tmux >/dev/null || { echo "tmux is not installed (make setup)" >&2; exit 1; }
sock=vorn-countdown-test-$$
on_exit+=('tmux -L "$sock" kill-server 2>/dev/null')

login="env -u CI -u GITHUB_ACTIONS VORN_SECRET_STORE=file VORN_CLI_HOME=$tmp/home $build/vorn-admin auth workforce login \
--email alice@example.com --account-id acct-1 --permission-set-id ps-1 --api-base-url $api"

# Off a terminal: the prompt only.
$login >/dev/null 2>"$tmp/err" </dev/null || true
if grep -q "waiting for approval" "$tmp/err"; then
  echo "FAIL: countdown written off a terminal" >&2
  exit 1
fi

tmux -L "$sock" new-session -d -s t -x 150 -y 20 "$login; echo EXIT=\$?; sleep 60"
saw=0
for _ in $(seq 150); do
  screen=$(tmux -L "$sock" capture-pane -p -t t)
  if grep -qE "waiting for approval: [0-9]+m[0-9]+s left" <<<"$screen"; then saw=1; fi
  grep -q "EXIT=" <<<"$screen" && break
  sleep 0.1
done
[ "$saw" = 1 ] || { printf 'FAIL: no countdown seen:\n%s\n' "$screen" >&2; exit 1; }
grep -q "EXIT=" <<<"$screen" || { printf 'FAIL: login did not end:\n%s\n' "$screen" >&2; exit 1; }
if grep -q "waiting for approval" <<<"$screen"; then
  printf 'FAIL: countdown not erased:\n%s\n' "$screen" >&2
  exit 1
fi
echo "countdown ok"
