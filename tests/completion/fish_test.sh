#!/usr/bin/env bash
# The generated fish completion: syntax, then `complete -C` on command lines.
source "$(dirname "$0")/common.sh"
command -v fish >/dev/null || { echo "fish is not installed (make setup)" >&2; exit 1; }
fish -n "$build/vorn-admin.fish"

# described LINE: the candidates fish offers for LINE, a tab before each
# description; comp LINE: the candidates alone.
described() {
  fish --no-config -c "source $build/vorn-admin.fish; complete -C '$1'"
}
comp() { described "$1" | cut -f1; }

check "root prefix" "$(comp 'vorn-admin lic')" licensing licenses
check_absent "root prefix" "$(comp 'vorn-admin lic')" commerce
check "identity resources" "$(comp 'vorn-admin identity ')" service-user
check "alias resolves" "$(comp 'vorn-admin id service-user ')" list
check "write flags" "$(comp 'vorn-admin licensing requests-create --')" --body --body-file --idempotency-key
check "credentials" "$(comp 'vorn-admin licensing requests-get --auth ')" ci-bot default
check "profiles" "$(comp 'vorn-admin --profile ')" prod prod-cn
check "login flags" "$(comp 'vorn-admin auth workforce login --')" --email --permission-set-id
check_absent "free value" "$(comp 'vorn-admin licensing requests-get --request ')" --request --auth
check "verb help" "$(described 'vorn-admin licensing requests-g')" $'requests-get\tGet a license request'
check "flag help" "$(described 'vorn-admin licensing requests-get --req')" \
  $'--request\trequired: request identifier'
check "flag=value" "$(comp 'vorn-admin licensing requests-get --profile=pr')" --profile=prod --profile=prod-cn
check "credential=" "$(comp 'vorn-admin --auth=c')" --auth=ci-bot
check "output=" "$(comp 'vorn-admin auth status --output=')" --output=json --output=text --output=table
mkdir -p "$tmp/files" && touch "$tmp/files/payload.json"
check "file=" "$(comp "vorn-admin licensing requests-create --body-file=$tmp/files/pay")" \
  "--body-file=$tmp/files/payload.json"
check_absent "free value=" "$(comp 'vorn-admin licensing requests-get --request=')" --request=
given=$(comp 'vorn-admin licensing requests-get --request r1 --auth=ci-bot --json --')
check "given" "$given" --region --profile
check_absent "given" "$given" --request --auth --json
finish
