#!/bin/sh
# preinst keeps the program that unpacking is about to replace, and the kept copy
# must outlive a power cut: its data and the directory entries that lead to it are
# fsynced after their last change and before preinst ends. preinst runs with its
# paths under a temporary directory ($DPKG_ROOT), under strace, whose record of the
# opening, renaming, making and syncing calls shows what reached the disk.
# Usage: preinst_test.sh PREINST
set -eu
preinst=$1
fail() { echo "preinst_test: $*" >&2; exit 1; }
skip() { echo "preinst_test: skipped: $*"; exit 77; }

command -v strace >/dev/null || skip "strace is not installed"
strace -f -o /dev/null true 2>/dev/null || skip "strace may not trace here (ptrace is refused)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
program=$work/usr/bin/fkmenu
kept_dir=$work/var/lib/fkmenu
kept=$kept_dir/fkmenu.previous
mkdir -p "$work/usr/bin" "$work/var/lib"
printf 'the old program, its menu inside\n' >"$program"
chmod 0751 "$program"

# preinst puts its paths under $DPKG_ROOT (tests/packaging/dpkg_paths_test.sh
# checks that it names no other).
export DPKG_ROOT="$work" DPKG_ADMINDIR="$work/var/lib/dpkg"

# One run of preinst, named $1 in what it says.
run_preinst() {
  round=$1
  strace -f -qq -y -o "$work/trace" \
    -e trace=open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,fsync,fdatasync,sync,syncfs \
    sh "$preinst" upgrade 1.0 ||
    fail "$round: preinst ended with status $?"

  [ -f "$kept" ] || fail "$round: no kept copy at $kept"
  cmp -s "$program" "$kept" || fail "$round: the kept copy differs from the program"
  [ "$(stat -c %a "$kept")" = 751 ] || fail "$round: the kept copy has mode $(stat -c %a "$kept"), not 751"

  # Replays the calls in order. A name's data counts as durable from an fsync of it
  # until it is opened for writing again, and follows it through a rename; a
  # directory's entries count as durable from its fsync until an entry in it is made
  # or renamed. A whole-system sync makes everything so.
  awk -v kept="$kept" -v dir="$kept_dir" -v parent="$work/var/lib" '
    function dirname(path) { sub(/\/[^\/]*$/, "", path); return path }
    # A call that another process interrupted comes in two lines: put them together.
    / <unfinished \.\.\.>$/ { line = $0; sub(/ <unfinished \.\.\.>$/, "", line); pending[$1] = line; next }
    /<\.\.\. [a-z0-9_]+ resumed>/ {
      rest = $0; sub(/^.*resumed>/, "", rest); $0 = pending[$1] rest; delete pending[$1]
    }
    / = -1 / { next }
    { call = $2; sub(/\(.*/, "", call) }
    call == "sync" || call == "syncfs" { all = 1; next }
    call == "fsync" || call == "fdatasync" {
      if (match($0, /<[^>]*>/)) durable[substr($0, RSTART + 1, RLENGTH - 2)] = 1
      next
    }
    call == "open" || call == "openat" || call == "creat" {
      if ((call == "creat" || $0 ~ /O_WRONLY|O_RDWR|O_CREAT|O_TRUNC/) && match($0, /= [0-9]+<[^>]*>$/)) {
        name = substr($0, RSTART, RLENGTH); sub(/^= [0-9]+</, "", name); sub(/>$/, "", name)
        durable[name] = 0; durable[dirname(name)] = 0; all = 0
      }
      next
    }
    call ~ /^mkdir/ {
      split($0, quoted, /"/); made = quoted[2]
      if (made !~ /^\// && match($0, /\((AT_FDCWD|[0-9]+)<[^>]*>/)) {
        at = substr($0, RSTART, RLENGTH); sub(/^\([^<]*</, "", at); sub(/>$/, "", at)
        made = at "/" made
      }
      durable[made ~ /^\// ? dirname(made) : parent] = 0; all = 0
      next
    }
    call ~ /^rename|^link/ {
      if (split($0, quoted, /"/) >= 5) {
        from = quoted[2]; to = quoted[4]
        durable[to] = durable[from]
        if (call ~ /^rename/) durable[from] = 0
        durable[dirname(to)] = 0; all = 0
      }
      next
    }
    END {
      bad = ""
      if (!all && !durable[kept]) bad = bad " the kept copy'"'"'s data;"
      if (!all && !durable[dir]) bad = bad " its directory " dir ";"
      if (!all && (parent in durable) && !durable[parent]) bad = bad " the directory above it, where preinst made " dir ";"
      if (bad != "") { print "not made durable before preinst ended:" bad; exit 1 }
    }
  ' "$work/trace" || {
    grep -F "$work" "$work/trace" | sed 's/^/  /' >&2
    fail "$round: the kept copy may not outlive a power cut"
  }
}

# The first upgrade makes the directory; a later one replaces the copy kept before.
run_preinst "first upgrade"
printf 'a newer program, another menu inside\n' >"$program"
run_preinst "a later upgrade"
echo "preinst_test: the kept copy is whole and durable"
