#!/bin/sh
# Every way dpkg replaces the package keeps root's programmed menu: a reinstall,
# an upgrade, a downgrade, several versions in one run in either order (dpkg
# unpacks each, then configures the last), a run stopped after unpacking or
# killed while configuring and finished with dpkg --configure -a, and a run whose
# last unpack fails. Packages of three versions are made from the build tree by
# make-deb, and real dpkg installs them into a root of their own, running the
# maintainer scripts outside a chroot with $DPKG_ROOT set (the libraries a
# sanitizer build depends on are the machine's, not that root's).
# Usage: dpkg_paths_test.sh SOURCE BUILD
set -eu
source_dir=$1
build=$2
fail() { echo "dpkg_paths_test: $*" >&2; exit 1; }
skip() { echo "dpkg_paths_test: skipped: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "dpkg installs the package's root-owned files only as root"
for tool in dpkg dpkg-deb dpkg-shlibdeps dpkg-query setsid; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

# Outside a chroot a path that a script does not put under $DPKG_ROOT would be
# the machine's own.
for script in preinst postinst postrm; do
  if grep -v '^[[:space:]]*#' "$source_dir/packaging/deb/$script" |
    sed -e 's|\$root/[^ "]*||g' | grep -q '/usr/\|/var/\|/etc/'; then
    fail "$script names a path outside \$DPKG_ROOT"
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
arch=$(dpkg --print-architecture)
for version in 1.0 2.0 3.0; do
  "$source_dir/scripts/make-deb" "$build" "$version" "$work/debs" >/dev/null
done
root=$work/root
program=$root/usr/bin/fkmenu
kept=$root/var/lib/fkmenu/fkmenu.previous

# dpkg on the private root; @VERSION stands for that version's package.
in_root() {
  args=""
  for arg in "$@"; do
    case $arg in @*) arg=$work/debs/fkmenu_${arg#@}_$arch.deb ;; esac
    args="$args $arg"
  done
  # shellcheck disable=SC2086  # one word per argument, none with a space
  dpkg --root="$root" --force-script-chrootless --force-depends $args
}
fresh_root() {
  rm -rf "$root"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : >"$root/var/lib/dpkg/status"
}
case_number=0
program_menu() {  # a menu whose F7 names this case
  case_number=$((case_number + 1))
  printf '%s\n' 'format = 1' '[keys.F7]' "description = \"Kept in case $case_number\"" \
    'steps = ["echo kept"]' '[keys.Escape]' 'description = "Exit to DOS"' 'steps = ["CLS"]' |
    "$program" --import - 2>/dev/null || fail "case $case_number: --import failed"
}
has_menu() { "$program" --export 2>/dev/null | grep -q "^description = \"Kept in case $case_number\""; }
status() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version} ${db:Status-Abbrev}' fkmenu; }

# One path: VERSION installed and programmed, then the dpkg runs, each a
# semicolon-separated list of dpkg's arguments; the version installed at the end.
check_path() {
  name=$1 first=$2 runs=$3 last=$4
  fresh_root
  in_root -i "@$first" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "$name: installing $first failed"; }
  program_menu
  old_ifs=$IFS
  IFS=';'
  for run in $runs; do
    IFS=$old_ifs
    # shellcheck disable=SC2086  # the run's words
    in_root $run >>"$work/log" 2>&1 || { cat "$work/log" >&2; fail "$name: dpkg $run failed"; }
  done
  IFS=$old_ifs
  [ "$(status)" = "$last ii " ] || { cat "$work/log" >&2; fail "$name: dpkg records '$(status)', not $last installed"; }
  has_menu ||
    { cat "$work/log" >&2; fail "$name: the programmed menu is gone"; }
  [ ! -e "$kept" ] || fail "$name: the kept copy stays behind the install"
}

# The zsh completion lies where Debian's zsh looks without any set-up.
if command -v zsh >/dev/null; then
  fresh_root
  in_root -i @1.0 >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "installing 1.0 failed"; }
  found=""
  for dir in $(zsh -fc 'print -rl -- $fpath'); do
    [ -f "$root$dir/_fkmenu" ] && found=$dir
  done
  [ -n "$found" ] || fail "the package's zsh completion is in no folder of zsh's \$fpath"
fi

check_path "reinstall" 2.0 "-i @2.0" 2.0
check_path "upgrade" 1.0 "-i @2.0" 2.0
check_path "downgrade" 2.0 "-i @1.0" 1.0
check_path "down then up in one run" 2.0 "-i @1.0 @2.0" 2.0
check_path "up in one run" 1.0 "-i @2.0 @1.0" 1.0
check_path "three versions in one run" 2.0 "-i @1.0 @2.0 @3.0" 3.0
check_path "three versions out of order" 2.0 "-i @3.0 @1.0 @2.0" 2.0
check_path "unp, configured later" 2.0 "--unpack @1.0 @3.0;--configure -a" 3.0

# A run killed as its postinst ends, with the menu carried and the copy not yet
# removed: rm on the copy kills the whole run (its own process group) first, once.
shims=$work/shims
mkdir -p "$shims"
cat >"$shims/rm" <<EOF
#!/bin/sh
case "\$*" in
  *fkmenu.previous)
    if [ -e "$work/kill-once" ]; then
      /bin/rm -f "$work/kill-once"
      kill -s KILL 0
    fi ;;
esac
exec /bin/rm "\$@"
EOF
chmod 0755 "$shims/rm"
fresh_root
in_root -i @2.0 >"$work/log" 2>&1 || fail "killed run: installing 2.0 failed"
program_menu
: >"$work/kill-once"
PATH=$shims:$PATH setsid -w dpkg --root="$root" --force-script-chrootless --force-depends -i "$work/debs/fkmenu_1.0_$arch.deb" \
  "$work/debs/fkmenu_3.0_$arch.deb" >>"$work/log" 2>&1 && { cat "$work/log"; fail "killed run: dpkg was not killed"; }
[ ! -e "$work/kill-once" ] || { cat "$work/log" >&2; fail "killed run: postinst never removed the copy"; }
[ "$(status)" = "3.0 iF " ] || fail "killed run: dpkg records '$(status)', not a half-configured 3.0"
in_root --configure -a >>"$work/log" 2>&1 || { cat "$work/log" >&2; fail "killed run: dpkg --configure -a failed"; }
[ "$(status)" = "3.0 ii " ] || fail "killed run: dpkg records '$(status)' after --configure -a"
has_menu ||
  fail "killed run: the programmed menu is gone"

# The last unpack of a run fails (a cut-short package): dpkg puts back the file
# before it, a fresh unpack, and configures it; the menu comes through.
fresh_root
in_root -i @2.0 >"$work/log" 2>&1 || fail "failed unpack: installing 2.0 failed"
program_menu
size=$(stat -c %s "$work/debs/fkmenu_3.0_$arch.deb")
head -c "$((size - 2000))" "$work/debs/fkmenu_3.0_$arch.deb" >"$work/debs/fkmenu_9.0_$arch.deb"
in_root -i @1.0 @9.0 >>"$work/log" 2>&1 && fail "failed unpack: dpkg took a cut-short package"
[ "$(status)" = "1.0 ii " ] || fail "failed unpack: dpkg records '$(status)', not 1.0 installed"
has_menu ||
  { cat "$work/log" >&2; fail "failed unpack: the programmed menu is gone"; }

# Removal takes the program and any copy, purge the folder.
in_root -r fkmenu >/dev/null 2>&1 || fail "remove failed"
[ ! -e "$program" ] && [ ! -e "$kept" ] || fail "remove leaves the program or a copy"
in_root -P fkmenu >/dev/null 2>&1 || fail "purge failed"
[ ! -e "$root/var/lib/fkmenu" ] || fail "purge leaves /var/lib/fkmenu"
echo "dpkg_paths_test: every path kept the menu"
