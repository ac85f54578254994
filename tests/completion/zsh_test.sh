#!/usr/bin/env bash
# The generated zsh completion: syntax, registration through compinit, and the
# completion function run with the words of a command line, the candidates
# read back from a compadd stand-in.
source "$(dirname "$0")/common.sh"
command -v zsh >/dev/null || { echo "zsh is not installed (make setup)" >&2; exit 1; }
zsh -n "$build/_vorn-admin"
mkdir -p "$tmp/fpath"
cp "$build/_vorn-admin" "$tmp/fpath/"

# comp WORD...: the candidates for the last word.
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
    _files() { print -r -- "<files>" }
    words=(vorn-admin "$@")
    CURRENT=$#words
    _vorn-admin
  ' comp "$@" | { local cur=${!#}; grep -- "^${cur//./\\.}" || true; }
}

check "root prefix" "$(comp lic)" licensing licenses
check_absent "root prefix" "$(comp lic)" commerce
check "identity resources" "$(comp identity '')" service-user
check "alias resolves" "$(comp id service-user '')" list
check "write flags" "$(comp licensing requests-create --)" --body --body-file --idempotency-key
check "credentials" "$(comp licensing requests-get --auth '')" ci-bot default
check "profiles" "$(comp --profile '')" prod prod-cn
check "files" "$(comp licensing requests-create --body-file '')" "<files>"
check "login flags" "$(comp auth workforce login --)" --email --permission-set-id
check_absent "free value" "$(comp licensing requests-get --request '')" --request --auth
# An interactive zsh in tmux: TAB completes a verb, then a credential name.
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
  tmux -L "$sock" kill-server 2>/dev/null || true
  line=$(grep -F 'vorn-admin licensing' <<<"$screen" | tail -1 | sed 's/ *$//')
  check "tmux" "$line" "% vorn-admin licensing requests-create --auth ci-bot"
  [ "$line" = "% vorn-admin licensing requests-create --auth ci-bot" ] || printf '%s\n' "$screen" >&2
else
  echo "tmux is not installed (make setup)" >&2
  exit 1
fi
finish
