#!/bin/sh
# cmake --install --strip into an empty prefix lays out the program, its manual
# page, the completions of three shells, the documentation and the Ansible module,
# and the stripped program still finds its menu.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" --strip >/dev/null

for file in bin/fkmenu share/man/man1/fkmenu.1 \
            share/bash-completion/completions/fkmenu share/zsh/site-functions/_fkmenu \
            share/fish/vendor_completions.d/fkmenu.fish \
            share/doc/fkmenu/README.md share/doc/fkmenu/example-menu.toml \
            share/doc/fkmenu/docs/fkmenu.png share/fkmenu/fkmenu-menu.schema.json \
            share/ansible/plugins/modules/fkmenu_menu.py; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
[ -x "$prefix/bin/fkmenu" ] || { echo "bin/fkmenu is not executable"; exit 1; }
if readelf -S "$prefix/bin/fkmenu" | grep -q '\.symtab'; then
  echo "bin/fkmenu is not stripped"; exit 1
fi

"$prefix/bin/fkmenu" --version | grep -q '^fkmenu [0-9]' || { echo "--version fails"; exit 1; }
# The block is found from the program headers, which stripping keeps. The build
# tree's file may hold a programmed menu (a rebuild keeps it): start from a new one.
"$prefix/bin/fkmenu" --reset
"$prefix/bin/fkmenu" --export >"$prefix/menu.toml"
grep -q '^\[keys.Escape\]' "$prefix/menu.toml" || { echo "the stripped copy exports no menu"; exit 1; }

# The example menu that the documentation ships is one the program takes.
"$prefix/bin/fkmenu" --import "$prefix/share/doc/fkmenu/example-menu.toml"
"$prefix/bin/fkmenu" --export | grep -q '^description = "Disk space"' ||
  { echo "the example menu did not go in"; exit 1; }
