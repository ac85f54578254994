#!/usr/bin/env bash
# The generated zsh completion: syntax, then the completion function run by
# zsh's own completion system (compinit) inside a zpty pseudo-terminal, with
# the candidates read back from a compadd wrapper.
source "$(dirname "$0")/common.sh"
command -v zsh >/dev/null || { echo "zsh is not installed (make setup)" >&2; exit 1; }
zsh -n "$build/_vorn-admin"
mkdir -p "$tmp/fpath"
cp "$build/_vorn-admin" "$tmp/fpath/"

# comp LINE: the candidates zsh offers when TAB is pressed after LINE.
comp() {
  ZCOMP_FPATH=$tmp/fpath ZCOMP_LINE=$1 ZCOMP_OUT=$tmp/out zsh -f <<'ZSH'
fpath=($ZCOMP_FPATH $fpath)
autoload -Uz compinit && compinit -u -d $ZCOMP_FPATH/.zcompdump
zmodload zsh/zpty
: >$ZCOMP_OUT
zpty -b z 'zsh -f -i'
zpty -w z "PS1=''; fpath=($ZCOMP_FPATH \$fpath); autoload -Uz compinit; compinit -u -d $ZCOMP_FPATH/.zd2"
zpty -w z "compadd() { local -a _w; _w=(\"\${(@)@[\${@[(i)--]}+1,-1]}\"); [[ \${@[(i)-a]} -le \$# ]] && _w=(\${(P)\${@[\${@[(i)--]}-1]}}); print -rl -- \"\${(@)_w}\" >>$ZCOMP_OUT; builtin compadd \"\$@\"; }"
zpty -w -n z "$ZCOMP_LINE"$'\t'
sleep 2
zpty -d z
ZSH
  cat "$tmp/out"
}

check "root prefix" "$(comp 'vorn-admin lic')" licensing licenses
check "alias resolves" "$(comp 'vorn-admin id service-user ')" list
check "write flags" "$(comp 'vorn-admin licensing requests-create --')" --body --body-file --idempotency-key
check "credentials" "$(comp 'vorn-admin licensing requests-get --auth ')" ci-bot default
check "profiles" "$(comp 'vorn-admin --profile ')" prod prod-cn
finish
