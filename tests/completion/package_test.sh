#!/usr/bin/env bash
# The Debian package: its run-time dependencies are the C library only,
# libsecret and libqrencode are recommended, it carries the binary,
# completions, a compressed manual page, a changelog and a machine-readable
# copyright file under /usr, its maintainer is the build's VORN_MAINTAINER,
# and lintian finds neither an error nor a warning in it.
set -euo pipefail
build=$(cd "$1" && pwd)
command -v lintian >/dev/null || { echo "lintian is not installed (make setup)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null 2>&1)
deb=$(ls "$out"/vorn-admin_*.deb)
fail() { echo "FAIL: $*" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $depends =~ ^libc6(\ \(\>=\ [0-9.]+\))?$ ]] || fail "Depends is \"$depends\""
[ "$recommends" = "libsecret-1-0, libqrencode4" ] || fail "Recommends is \"$recommends\""
maintainer=$(sed -n 's/^VORN_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "Maintainer is not \"$maintainer\""
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/vorn-admin ./usr/share/bash-completion/completions/vorn-admin \
  ./usr/share/zsh/vendor-completions/_vorn-admin ./usr/share/fish/vendor_completions.d/vorn-admin.fish \
  ./usr/share/man/man1/vorn-admin.1.gz ./usr/share/doc/vorn-admin/copyright \
  ./usr/share/doc/vorn-admin/changelog.gz; do
  grep -qF -- " $f" <<<"$contents" || fail "$f missing from the package"
done
dpkg-deb -x "$deb" "$out/root"
doc=$out/root/usr/share/doc/vorn-admin
[ "$(head -1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright is not in the machine-readable format"
grep -qF -- " -- $maintainer  " <<<"$(zcat "$doc/changelog.gz")" || fail "changelog not signed by $maintainer"
grep -q '^\.TH VORN\\-ADMIN 1' <<<"$(zcat "$out/root/usr/share/man/man1/vorn-admin.1.gz")" ||
  fail "manual page unreadable"
# Errors and warnings fail; informational tags are shown.
if ! lintian --fail-on error,warning --display-info "$deb" >"$out/lintian" 2>&1; then
  cat "$out/lintian" >&2
  fail "lintian"
fi
grep -E '^[EWI]: ' "$out/lintian" || true
echo "package ok: Depends: $depends; Recommends: $recommends"
