#!/usr/bin/env bash
# The device login's QR code, run in a pseudo-terminal (script(1)) against the
# fake platform: drawn under the prompt and decoding (zbarimg) to the
# verification URL; without escape sequences on a dumb terminal or with
# NO_COLOR; absent when libqrencode cannot be loaded and off a terminal.
source "$(dirname "$0")/common.sh"
for tool in script zbarimg perl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (make setup)" >&2; exit 1; }
done
url="$api/device"

clean=(env -u CI -u GITHUB_ACTIONS -u NO_COLOR -u VORN_QRENCODE_LIBRARY VORN_SECRET_STORE=file
  VORN_CLI_HOME="$tmp/home")
login=("$build/vorn-admin" auth workforce login --email alice@example.com --account-id acct-1
  --permission-set-id ps-1 --api-base-url "$api")
failures=0
fail() {
  echo "FAIL [$1]: $2" >&2
  failures=$((failures + 1))
}
blocks=$'\u2580|\u2584|\u2588'

# in_terminal NAME VAR=VALUE...: the login's output in a pseudo-terminal,
# carriage returns removed, in $tmp/NAME.
in_terminal() {
  local name=$1
  shift
  "${clean[@]}" "$@" script -qec "$(printf '%q ' "${login[@]}")" /dev/null </dev/null |
    tr -d '\r' >"$tmp/$name" || true
}

# decode FILE: the text of the QR code drawn in FILE (colours stripped).
decode() {
  sed 's/\x1b\[[0-9;]*m//g' "$1" | perl -CSD -e '
    my @rows;
    while (<STDIN>) {
      chomp;
      next unless /[\x{2580}\x{2584}\x{2588}]/ || (@rows && /^ +$/);
      my ($t, $b) = ("", "");
      for my $c (split //) {
        $t .= ($c eq "\x{2580}" || $c eq "\x{2588}") ? 1 : 0;
        $b .= ($c eq "\x{2584}" || $c eq "\x{2588}") ? 1 : 0;
      }
      push @rows, $t, $b;
    }
    exit 1 unless @rows;
    my ($scale, $m, $w) = (6, 4, length $rows[0]);
    my @all = (("0" x $w) x $m, @rows, ("0" x $w) x $m);
    printf "P1\n%d %d\n", ($w + 2 * $m) * $scale, @all * $scale;
    for my $r (@all) {
      my $line = join " ", map { ($_) x $scale } split //, ("0" x $m) . $r . ("0" x $m);
      print "$line\n" for 1 .. $scale;
    }' >"$1.pbm" || return 1
  zbarimg --raw -q "$1.pbm" 2>/dev/null
}

prompt="Approve this workforce session at $url with code WXYZ-1234"

# Colour terminal: black-on-white code, the countdown after it.
in_terminal color TERM=xterm-256color
grep -qxF "$prompt" "$tmp/color" || fail color "no prompt: $(cat "$tmp/color")"
[ "$(decode "$tmp/color")" = "$url" ] || fail color "code does not decode to $url"
grep -qF $'\e[30;47m' "$tmp/color" || fail color "no colours"
grep -qF "waiting for approval" "$tmp/color" || fail color "no countdown"
# Every line of the code is as wide as the code is tall (two modules a line).
widths=$(sed 's/\x1b\[[0-9;]*m//g' "$tmp/color" | grep -E "$blocks" | perl -CSD -ne 'chomp; print length, "\n"' | sort -u)
[ "$(wc -l <<<"$widths")" = 1 ] || fail color "ragged lines: $widths"

# Dumb terminal and NO_COLOR: the code in plain characters; on the dumb
# terminal no escape sequence at all, so no countdown either.
in_terminal dumb TERM=dumb
[ "$(decode "$tmp/dumb")" = "$url" ] || fail dumb "code does not decode to $url"
if grep -q $'\e' "$tmp/dumb"; then fail dumb "escape sequence written: $(cat -v "$tmp/dumb")"; fi
in_terminal nocolor TERM=xterm NO_COLOR=1
[ "$(decode "$tmp/nocolor")" = "$url" ] || fail nocolor "code does not decode to $url"
if grep -qF $'\e[30;47m' "$tmp/nocolor"; then fail nocolor "colours written"; fi
grep -qF "waiting for approval" "$tmp/nocolor" || fail nocolor "no countdown"

# No loadable library: the prompt and the countdown, no code.
in_terminal nolib TERM=xterm VORN_QRENCODE_LIBRARY=libqrencode-missing.so
grep -qxF "$prompt" "$tmp/nolib" || fail nolib "no prompt"
if grep -qE "$blocks" "$tmp/nolib"; then fail nolib "code drawn"; fi
grep -qF "waiting for approval" "$tmp/nolib" || fail nolib "no countdown"

# Off a terminal: the prompt is the first line, and nothing is drawn.
"${clean[@]}" TERM=xterm "${login[@]}" >/dev/null 2>"$tmp/off" </dev/null || true
[ "$(head -1 "$tmp/off")" = "$prompt" ] || fail off "first line: $(head -1 "$tmp/off")"
if grep -qE "$blocks"$'|\e' "$tmp/off"; then fail off "drawn off a terminal: $(cat -v "$tmp/off")"; fi

if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "qr code ok"
