#!/usr/bin/env bash
# `cmake --install` lays out the binary, completions, manual page,
# reference and the README with the docs it links to under a prefix, and the
# installed binary runs.
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/vorn-admin share/bash-completion/completions/vorn-admin \
  share/zsh/vendor-completions/_vorn-admin share/fish/vendor_completions.d/vorn-admin.fish \
  share/man/man1/vorn-admin.1.gz share/doc/vorn-admin/reference.md share/doc/vorn-admin/copyright \
  share/doc/vorn-admin/README.md share/doc/vorn-admin/docs/README.md share/doc/vorn-admin/docs/credentials.md; do
  [ -s "$prefix/$f" ] || { echo "FAIL: $f not installed" >&2; exit 1; }
done
"$prefix/bin/vorn-admin" version >/dev/null
echo "install layout ok"
