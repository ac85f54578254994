#!/usr/bin/env bash
# Time per TAB of the generated completions, in each shell, at a few
# representative positions of a command line; also the one-time cost of
# loading each script. Usage: bench/completion.sh BUILD_DIR [N]
#
# bash: the completion function called N times with the words bash hands it.
# zsh: an interactive zsh in tmux whose TAB widget times complete-word (the
#      whole completion system, _describe included) N times.
# fish: `complete -C` N times in one fish, in batches of 10 (fish has no
#      sub-millisecond clock of its own), the median batch divided by 10.
# The credential-name position is left out: it starts vorn-admin on purpose.
set -euo pipefail
BUILD=$(realpath "${1:-build}")
N=${2:-100}
WORK=$(mktemp -d)
sock=vorn-completion-bench-$$
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$WORK"' EXIT
export VORN_CLI_HOME=$WORK/home HOME=$WORK/home
mkdir -p "$HOME"

# Name and command line (after "vorn-admin ") of each position.
positions=(
  "group prefix|lic"
  "verb prefix|licensing requests-"
  "flags of a verb, two given|licensing requests-get --request r1 --profile prod --"
  "joined flag value|licensing requests-get --profile=pr"
)

median() { sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f", m }'; }

printf '%-6s %-40s %10s\n' shell position "median ms"

# ---- bash
load=$(bash -c 'source /dev/stdin <<<"" ; t0=$EPOCHREALTIME; source "$1"; echo "($EPOCHREALTIME - $t0) * 1000" | bc -l' _ "$BUILD/vorn-admin.bash")
printf '%-6s %-40s %10.3f\n' bash "(load script)" "$load"
for p in "${positions[@]}"; do
  name=${p%%|*} line=${p#*|}
  ms=$(bash -c '
    source "$1"; n=$2; shift 2
    read -ra words <<<"$*"
    [[ $* == *" " ]] && words+=("")
    for ((k = 0; k < n; k++)); do
      COMP_WORDS=(vorn-admin "${words[@]}")
      # bash splits --flag=value at "=" (COMP_WORDBREAKS)
      if [[ ${COMP_WORDS[-1]} == --*=* ]]; then
        last=${COMP_WORDS[-1]}; unset "COMP_WORDS[-1]"; COMP_WORDS+=("${last%%=*}" = "${last#*=}")
      fi
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      t0=$EPOCHREALTIME; _vorn_admin; t1=$EPOCHREALTIME
      echo "($t1 - $t0) * 1000" | bc -l
    done' _ "$BUILD/vorn-admin.bash" "$N" "$line" | median)
  printf '%-6s %-40s %10s\n' bash "$name" "$ms"
done

# ---- zsh
mkdir -p "$WORK/fpath"
cp "$BUILD/_vorn-admin" "$WORK/fpath/"
load=$(zsh -f -c 'zmodload zsh/datetime; t0=$EPOCHREALTIME; source "$1" 2>/dev/null; print $(( (EPOCHREALTIME - t0) * 1000 ))' _ "$WORK/fpath/_vorn-admin")
printf '%-6s %-40s %10.3f\n' zsh "(load script)" "$load"
cat >"$WORK/zshrc" <<ZRC
fpath=($WORK/fpath \$fpath)
autoload -Uz compinit && compinit -u -d $WORK/fpath/.zcd
zmodload zsh/datetime
_vorn_timed_tab() {
  local t0=\$EPOCHREALTIME
  zle complete-word
  print -r -- \$(( (EPOCHREALTIME - t0) * 1000 )) >>$WORK/zsh.times
}
zle -N _vorn_timed_tab
bindkey '^I' _vorn_timed_tab
PS1='%% '
ZRC
tmux -L "$sock" new-session -d -s t -x 200 -y 50 "zsh -f -i"
sleep 0.5
tmux -L "$sock" send-keys -t t "source $WORK/zshrc; echo ready-zsh" Enter
for _ in $(seq 200); do tmux -L "$sock" capture-pane -p -t t | grep -q '^ready-zsh' && break; sleep 0.1; done
# One TAB first, so that the function is loaded before the timed ones.
tmux -L "$sock" send-keys -t t 'vorn-admin lic' Tab C-u
sleep 1
for p in "${positions[@]}"; do
  name=${p%%|*} line=${p#*|}
  rm -f "$WORK/zsh.times"
  for ((k = 0; k < N; k++)); do tmux -L "$sock" send-keys -t t "vorn-admin $line" Tab C-g C-u; done
  for _ in $(seq 600); do
    [ "$(wc -l <"$WORK/zsh.times" 2>/dev/null || echo 0)" -ge "$N" ] && break
    sleep 0.1
  done
  printf '%-6s %-40s %10s\n' zsh "$name" "$(median <"$WORK/zsh.times")"
done
tmux -L "$sock" kill-server 2>/dev/null || true

# ---- fish
load=$(fish --no-config -c 'set t0 (date +%s%N); source $argv[1]; set t1 (date +%s%N); math "($t1 - $t0) / 1000000"' "$BUILD/vorn-admin.fish")
printf '%-6s %-40s %10.3f\n' fish "(load script, with one date call)" "$load"
for p in "${positions[@]}"; do
  name=${p%%|*} line=${p#*|}
  ms=$(fish --no-config -c '
    source $argv[1]
    complete -C "vorn-admin $argv[3]" >/dev/null
    for b in (seq (math "ceil($argv[2] / 10)"))
      set t0 (date +%s%N)
      for k in (seq 10)
        complete -C "vorn-admin $argv[3]" >/dev/null
      end
      set t1 (date +%s%N)
      math "($t1 - $t0) / 10000000"
    end' "$BUILD/vorn-admin.fish" "$N" "$line" | median)
  printf '%-6s %-40s %10s\n' fish "$name" "$ms"
done
