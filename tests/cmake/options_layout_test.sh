#!/bin/sh
# The link script cmake/options_code.ld names archives and object files: each one
# it names is linked into fkmenu, and the code and constant data of each lie in
# the options' own section, so that a renamed file or library cannot quietly undo
# the layout a start relies on.
#   options_layout_test.sh FKMENU SCRIPT BUILD_DIR CXX
set -eu
binary=$1 script=$2 build=$3 cxx=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

section=.text.menu_options
# The section's start and end, from the program's section headers.
range=$(readelf -SW "$binary" | awk -v s="$section" '
  { for (i = 1; i <= NF; ++i) if ($i == s) { print $(i + 2), $(i + 4); exit } }')
if [ -z "$range" ]; then
  echo "SKIP: $binary has no $section (linked without cmake/options_code.ld, as with the sanitizers)"
  exit 77
fi
set -- $range
start=$((0x$1)) end=$((0x$1 + 0x$2))

# Where every symbol of the program lies (name, address), by name.
nm --defined-only "$binary" | awk '{ print $3, $1 }' | sort >"$work/program"

failed=0
# Each input the script names: "ARCHIVE MEMBER SECTIONS", the member "*" for
# every one, the sections as the script lists them.
sed -n 's/^ *\*\([^:]*\.a\):\([^(]*\)(\([^)]*\)).*/\1 \2 \3/p' "$script" >"$work/inputs"
[ -s "$work/inputs" ] || { echo "no inputs found in $script"; exit 1; }
while read -r archive member sections; do
  # nm's letters for what the script takes of the member: code, constant data.
  kinds=
  case " $sections " in *" .text "*) kinds=Tt ;; esac
  case " $sections " in *" .rodata "*) kinds=${kinds}Rr ;; esac
  # The program's own archives, not those of the rebuild test's tree below tests/,
  # which another test may be writing at this moment.
  path=$(find "$build" -path "$build/tests" -prune -o -name "$archive" -print -quit)
  [ -n "$path" ] || path=$("$cxx" -print-file-name="$archive")
  if [ ! -f "$path" ]; then
    echo "$script names $archive, which is neither built nor the compiler's"; failed=1; continue
  fi
  path=$(cd "$(dirname "$path")" && pwd)/$(basename "$path")
  if [ "$member" != "*" ] && ! ar t "$path" | grep -qxF "$member"; then
    echo "$script names $member, which $archive does not hold"; failed=1; continue
  fi
  # The member's own functions and constant data of those kinds (weak ones may
  # come from another member first).
  if [ "$member" = "*" ]; then nm --defined-only "$path" 2>/dev/null; else
    (cd "$work" && ar x "$path" "$member" && nm --defined-only "$member"); fi |
    awk -v kinds="[$kinds]" 'NF == 3 && $2 ~ "^" kinds "$" { print $3 }' | sort -u >"$work/own"
  join "$work/own" "$work/program" >"$work/placed"
  if [ ! -s "$work/placed" ]; then
    echo "nothing of $archive:$member is in $binary"; failed=1; continue
  fi
  # A local symbol's name (a compiler's clone such as "...isra.0") may also be
  # another file's, elsewhere in the program: a name counts as outside only when
  # none of its places is inside.
  outside=$(while read -r name address; do
    at=$((0x$address))
    if [ "$at" -lt "$start" ] || [ "$at" -ge "$end" ]; then echo "$name out"; else echo "$name in"; fi
  done <"$work/placed" | sort -u | awk '
    $2 == "in" { inside[$1] = 1 } $2 == "out" { out[$1] = 1 }
    END { for (name in out) if (!(name in inside)) print name }' | head -5)
  if [ -n "$outside" ]; then
    echo "$archive:$member has code or data outside $section:"; echo "$outside"; failed=1
  fi
done <"$work/inputs"
exit $failed
