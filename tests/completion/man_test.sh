#!/usr/bin/env bash
# The generated manual page renders without a single groff warning and holds
# the groups, a verb with its method and path, and the hand-written sections.
set -euo pipefail
page=$1/vorn-admin.1
command -v groff >/dev/null || { echo "groff is not installed (make setup)" >&2; exit 1; }
warnings=$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf 'groff warnings:\n%s\n' "$warnings" >&2
  exit 1
fi
text=$(groff -man -Tutf8 -P-c -P-b -P-u "$page" 2>/dev/null)
for want in "licensing (licenses)" "requests-get" "/software-licensing/v1/requests/{request}" \
  "ENVIRONMENT" "VORN_CA_BUNDLE" "VORN_DEBUG" "VORN_QRENCODE_LIBRARY" "EXIT STATUS" "WORKFORCE SIGN-IN" \
  "WORKLOAD TOKENS" "CREDENTIALS" "SHELL COMPLETION" "auth workforce login"; do
  grep -qF -- "$want" <<<"$text" || { echo "FAIL: manual page lacks \"$want\"" >&2; exit 1; }
done
echo "manual page ok"
