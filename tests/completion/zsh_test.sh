#!/usr/bin/env bash
# The generated zsh completion: syntax, registration through compinit, and the
# completion function run with the words of a command line, the candidates
# read back from a compadd stand-in.
source "$(dirname "$0")/common.sh"
command -v zsh >/dev/null || { echo "zsh is not installed (make setup)" >&2; exit 1; }
zsh -n "$build/_vorn-admin"
mkdir -p "$tmp/fpath"
cp "$build/_vorn-admin" "$tmp/fpath/"

# comp WORD...: the candidates for the last word (with their descriptions
# as "word:description" where the completion gives one), read back from
# stand-ins of compadd, _describe, compset and _files.
comp() {
  ZFPATH=$tmp/fpath zsh -f -c '
    fpath=($ZFPATH $fpath)
    autoload -Uz compinit && compinit -u -d $ZFPATH/.zcompdump
    [[ $_comps[vorn-admin] == _vorn-admin ]] || { print -u2 "not registered: $_comps[vorn-admin]"; exit 1 }
    autoload -Uz _vorn-admin
    compadd() {
      local -a w
      if (( ${@[(I)-a]} )); then w=(${(P)${@[-1]}}); else w=(${@[${@[(i)--]}+1,-1]}); fi
      print -rl -- $w
    }
    _describe() { print -rl -- ${(P)${@[-1]}} }
    compset() { return 0 }
    _files() { print -r -- "<files>" }
    words=(vorn-admin "$@")
    CURRENT=$#words
    _vorn-admin
  ' comp "$@" | { local cur=${!#}; cur=${cur#--*=}; grep -- "^${cur//./\\.}" || true; }
}
# words WORD...: the candidates without their descriptions.
words() { comp "$@" | sed 's/:.*//'; }

check "root prefix" "$(words lic)" licensing licenses
check_absent "root prefix" "$(words lic)" commerce
check "identity resources" "$(words identity '')" service-user
check "alias resolves" "$(words id service-user '')" list
check "write flags" "$(words licensing requests-create --)" --body --body-file --idempotency-key
check "credentials" "$(words licensing requests-get --auth '')" ci-bot default
check "profiles" "$(words --profile '')" prod prod-cn
check "files" "$(words licensing requests-create --body-file '')" "<files>"
check "login flags" "$(words auth workforce login --)" --email --permission-set-id
check_absent "free value" "$(words licensing requests-get --request '')" --request --auth
# Descriptions: the group's, the verb's help line and the flag's help.
check "group described" "$(comp lic)" "licensing:$(vorn-admin help | sed -n 's/^  licensing  *//p')"
check "verb described" "$(comp licensing requests-g)" "requests-get:Get a license request"
check "flag described" "$(comp licensing requests-get --req)" "--request:required: request identifier"
check "global described" "$(comp licensing requests-get --reg)" "--region:region overriding the profile's"
# Only subcommands until a dash is typed.
check_absent "no flags yet" "$(words licensing '')" --auth
check "flag=value" "$(words licensing requests-get --profile=prod-)" prod-cn
check "output=" "$(words licensing requests-get --output=)" json text table
check "file=" "$(words licensing requests-create --body-file=)" "<files>"
check_absent "free value=" "$(words licensing requests-get --request=)" --request
given=$(words licensing requests-get --request r1 --auth=ci-bot --json --)
check "given" "$given" --region --profile
check_absent "given" "$given" --request --auth --json
# An interactive zsh in tmux: TAB completes a verb, then a credential name;
# a second TAB lists the verbs with their help; a joined value completes.
if command -v tmux >/dev/null; then
  sock=vorn-zsh-test-$$
  cat >"$tmp/zshrc" <<ZRC
fpath=($tmp/fpath \$fpath)
autoload -Uz compinit && compinit -u -d $tmp/fpath/.zcd-tmux
PS1='%% '
ZRC
  tmux -L "$sock" new-session -d -s t -x 200 -y 40 "zsh -f -i"
  trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$tmp"' EXIT
  # wait_for TEXT: polls the screen until TEXT shows (20 s at most).
  wait_for() {
    local i
    for ((i = 0; i < 100; i++)); do
      screen=$(tmux -L "$sock" capture-pane -p -t t)
      grep -qF -- "$1" <<<"$screen" && return 0
      sleep 0.2
    done
    return 1
  }
  wait_for "" || true
  tmux -L "$sock" send-keys -t t "source $tmp/zshrc; echo ready-\$_comps[vorn-admin]" Enter
  wait_for "ready-_vorn-admin" || echo "zsh in tmux did not start" >&2
  tmux -L "$sock" send-keys -t t 'vorn-admin licensing requests-cre' Tab
  wait_for "requests-create" || true
  tmux -L "$sock" send-keys -t t ' --auth ci' Tab
  wait_for "ci-bot" || true
  line=$(grep -F 'vorn-admin licensing' <<<"$screen" | tail -1 | sed 's/ *$//')
  check "tmux" "$line" "% vorn-admin licensing requests-create --auth ci-bot"
  [ "$line" = "% vorn-admin licensing requests-create --auth ci-bot" ] || printf '%s\n' "$screen" >&2
  tmux -L "$sock" send-keys -t t C-u 'vorn-admin licensing requests-' Tab Tab
  wait_for "Get a license request" || true
  listing=$(grep -E '^requests-get +-- ' <<<"$screen" | sed 's/ *$//' || true)
  check "tmux list" "$listing" "requests-get       -- Get a license request"
  tmux -L "$sock" send-keys -t t C-u 'vorn-admin licensing requests-get --profile=prod-' Tab
  wait_for "prod-cn" || true
  line=$(grep -F 'requests-get --profile' <<<"$screen" | tail -1 | sed 's/ *$//')
  check "tmux flag=value" "$line" "% vorn-admin licensing requests-get --profile=prod-cn"
  tmux -L "$sock" kill-server 2>/dev/null || true
else
  echo "tmux is not installed (make setup)" >&2
  exit 1
fi
finish
