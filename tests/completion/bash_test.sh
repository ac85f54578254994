#!/usr/bin/env bash
# The generated bash completion, driven through its completion function.
source "$(dirname "$0")/common.sh"
source "$build/vorn-admin.bash"

registered=$(complete -p vorn-admin)
check "registration" "$registered" "complete -F _vorn_admin vorn-admin"

# comp WORD...: the candidates for the last word, one per line.
comp() {
  COMP_WORDS=(vorn-admin "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _vorn_admin
  printf '%s\n' "${COMPREPLY[@]}"
}

check "root" "$(comp '')" version profiles configure auth sts identity id licensing licenses
check "prefix" "$(comp lic)" licensing licenses
check_absent "prefix" "$(comp lic)" commerce auth
check "identity resources" "$(comp identity '')" service-user help
check "alias resolves" "$(comp id service-user '')" list
check "verbs" "$(comp licenses req)" requests-get requests-create requests-list
check "id flags" "$(comp licensing requests-get --)" --request --auth --profile --json
check "write flags" "$(comp licensing requests-create --)" --body --body-file --idempotency-key
check_absent "read has no body" "$(comp licensing requests-get --)" --body --idempotency-key
check "after a value" "$(comp licensing requests-get --request r1 --p)" --profile
check "global flag first" "$(comp --profile prod lic)" licensing
check "credentials" "$(comp licensing requests-get --auth '')" ci-bot default
check "credential prefix" "$(comp --auth c)" ci-bot
check "profiles" "$(comp --profile '')" prod prod-cn
check "foundation" "$(comp auth '')" status logout modes workforce service-user
check "login flags" "$(comp auth workforce login --)" --email --account-id --permission-set-id
check "status name" "$(comp auth status --name '')" ci-bot default
check "sts" "$(comp sts assume-role --)" --token --token-file --role-vrn
check "profiles show" "$(comp profiles show '')" prod prod-cn
check_absent "free value" "$(comp licensing requests-get --request '')" --request --auth
# --flag=VALUE: bash passes "--flag", "=" and the value as three words when "="
# is a word break (its default), and the whole word otherwise.
check "flag= split" "$(comp licensing requests-get --profile =)" prod prod-cn
check "flag=value split" "$(comp licensing requests-get --profile = prod-)" prod-cn
check_absent "flag=value split" "$(comp licensing requests-get --profile = prod-)" prod
check "flag=value joined" "$(comp licensing requests-get --profile=pr)" --profile=prod --profile=prod-cn
check "output=" "$(comp --output =)" json text table
# --paginate is offered on the operations that page, and only there.
check "paginate" "$(comp telemetry list --)" --paginate --query --output
check_absent "paginate" "$(comp telemetry usage-list --)" --paginate
check "credential=" "$(comp licensing requests-get --auth = c)" ci-bot
mkdir -p "$tmp/files" && touch "$tmp/files/payload.json"
check "file=joined" "$(comp licensing requests-create --body-file="$tmp/files/pay")" \
  "--body-file=$tmp/files/payload.json"
check_absent "free value=" "$(comp licensing requests-get --request =)" --request --auth
check "after flag=value" "$(comp --auth = ci-bot lic)" licensing
# Flags already given are not offered again, in any of their forms.
given=$(comp licensing requests-get --request r1 --auth = ci-bot --profile=prod --json --)
check "given" "$given" --region --api-base-url --output
check_absent "given" "$given" --request --auth --profile --json
finish
