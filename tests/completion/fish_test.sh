#!/usr/bin/env bash
# The generated fish completion: syntax, then `complete -C` on command lines.
source "$(dirname "$0")/common.sh"
command -v fish >/dev/null || { echo "fish is not installed (make setup)" >&2; exit 1; }
fish -n "$build/vorn-admin.fish"

# comp LINE: the candidates fish offers for LINE, descriptions cut off.
comp() {
  fish --no-config -c "source $build/vorn-admin.fish; complete -C '$1'" | cut -f1
}

check "root prefix" "$(comp 'vorn-admin lic')" licensing licenses
check_absent "root prefix" "$(comp 'vorn-admin lic')" commerce
check "identity resources" "$(comp 'vorn-admin identity ')" service-user
check "alias resolves" "$(comp 'vorn-admin id service-user ')" list
check "write flags" "$(comp 'vorn-admin licensing requests-create --')" --body --body-file --idempotency-key
check "credentials" "$(comp 'vorn-admin licensing requests-get --auth ')" ci-bot default
check "profiles" "$(comp 'vorn-admin --profile ')" prod prod-cn
check "login flags" "$(comp 'vorn-admin auth workforce login --')" --email --permission-set-id
check_absent "free value" "$(comp 'vorn-admin licensing requests-get --request ')" --request --auth
finish
