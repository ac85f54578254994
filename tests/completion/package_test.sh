#!/usr/bin/env bash
# The Debian package: its run-time dependencies are the C library only,
# libsecret is recommended, and it carries the binary, completions and
# manual page under /usr.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/vorn-admin_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ $depends =~ ^libc6(\ \(\>=\ [0-9.]+\))?$ ]] || fail "Depends is \"$depends\""
[ "$recommends" = libsecret-1-0 ] || fail "Recommends is \"$recommends\""
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/vorn-admin ./usr/share/bash-completion/completions/vorn-admin \
  ./usr/share/zsh/vendor-completions/_vorn-admin ./usr/share/fish/vendor_completions.d/vorn-admin.fish \
  ./usr/share/man/man1/vorn-admin.1; do
  grep -qF -- " $f" <<<"$contents" || fail "$f missing from the package"
done
echo "package ok: Depends: $depends; Recommends: $recommends"
