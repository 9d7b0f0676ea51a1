#!/bin/sh
# The manual page renders without a single warning, through groff and through man.
set -eu
page=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

groff -ww -z -man "$page" 2>"$out/groff"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$out/text" 2>"$out/man"
for log in groff man; do
  if [ -s "$out/$log" ]; then
    echo "$log warns about $page:"; cat "$out/$log"; exit 1
  fi
done
# Every section a reader looks for is there.
for section in NAME SYNOPSIS DESCRIPTION KEYS "PROGRAMMING MODE" "ACCESS CODES AND LEVELS" \
               OPTIONS ENVIRONMENT FILES "EXIT STATUS" TERMINALS MOUSE EXAMPLES; do
  grep -qx "$section" "$out/text" || { echo "no section $section"; exit 1; }
done
# The options and settings are held against the table of options by
# tests/options/option_docs_test.cpp.
for word in TEMP.BAT Insert Alt-C Alt-R Ctrl-Insert Ctrl-Delete; do
  grep -q -- "$word" "$out/text" || { echo "the page never mentions $word"; exit 1; }
done
