#!/bin/sh
# A shell's completion of fkmenu, as that shell itself offers it: the options,
# --init's three shells, and file names after the options that take a file.
set -eu
shell=$1
# The exit status that CTest counts as a skip: a machine without the shell has
# nothing of it to complete.
if ! command -v "$shell" >/dev/null 2>&1; then
  echo "SKIP: $shell is not installed"
  exit 77
fi
completions=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" && touch "$work/files/menu.toml" "$work/files/other.toml"

# Prints what the shell offers for a command line that ends in a word being typed.
offers() {
  case $shell in
    bash)
      bash --norc --noprofile -c '
        source "$1/fkmenu.bash"
        read -r -a COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _fkmenu
        printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completions" "$1" ;;
    fish)
      fish --no-config -c 'source $argv[1]/fkmenu.fish; complete -C "$argv[2]" | cut -f1 | sort' \
        "$completions" "$1" ;;
    zsh)
      # What it offers is every candidate word on that terminal that was not typed.
      TERM=dumb zsh -f "$here/zsh_complete.zsh" "$completions" "$1" "$work" |
        sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r/\n/g' |
        grep -oE -- '(--[a-z-]+|bash|zsh|fish|[a-z]+\.toml)' | sort -u |
        grep -vxF "$(printf '%s\n' $1)" || true ;;
  esac
}

check() {
  line=$1
  expected=$(printf '%s\n' $2 | sort)
  actual=$(cd "$work/files" && offers "$line" | grep -vx '' | sort -u)
  if [ "$actual" != "$expected" ]; then
    echo "$shell offers for '$line':"; echo "$actual"; echo "expected:"; echo "$expected"
    exit 1
  fi
}

check "fkmenu --init " "bash zsh fish"
check "fkmenu --import-f" "--import-from"
check "fkmenu --export " "menu.toml other.toml"
check "fkmenu --import-from m" "menu.toml"
