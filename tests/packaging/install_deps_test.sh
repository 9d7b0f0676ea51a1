#!/bin/sh
# install-deps installs a daemon package without starting or enabling its
# service, and leaves /usr/sbin/policy-rc.d as it found it: absent, or one of the
# machine's own. A package built here stands for the daemon (an init script that
# notes each start, a systemd unit wanted by multi-user.target, and a postinst
# that enables and starts both as packages do, beside an init script that is no
# service and stays enabled); real dpkg, invoke-rc.d,
# update-rc.d and deb-systemd-helper install it, in a private mount namespace
# whose /etc, /usr and /var are overlays, so the machine's own stay untouched.
# apt-get is a stand-in that installs the package built here.
# Usage: install_deps_test.sh SOURCE
set -eu
source_dir=$1
fail() { echo "install_deps_test: $*" >&2; exit 1; }
skip() { echo "install_deps_test: skipped: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "a private mount namespace with overlays needs root"
for tool in unshare dpkg-deb invoke-rc.d update-rc.d deb-systemd-helper; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
unshare -m true 2>/dev/null || skip "no private mount namespace may be made here"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=fkmenu-test-daemon
started=$work/started

package=$work/package
mkdir -p "$package/DEBIAN" "$package/etc/init.d" "$package/lib/systemd/system"
cat >"$package/etc/init.d/$name" <<EOF
#!/bin/sh
### BEGIN INIT INFO
# Provides:          $name
# Required-Start:
# Required-Stop:
# Default-Start:     2 3 4 5
# Default-Stop:      0 1 6
# Short-Description: a daemon that only notes that it started
### END INIT INFO
case "\$1" in start) echo started >>"$started" ;; esac
exit 0
EOF
# A script run at boot that is no service (no unit of its name) stays enabled.
sed -e "s/^# Provides: .*/# Provides:          $name-setup/" "$package/etc/init.d/$name" \
  >"$package/etc/init.d/$name-setup"
printf '[Unit]\nDescription=a daemon\n[Service]\nExecStart=/bin/true\n[Install]\nWantedBy=multi-user.target\n' \
  >"$package/lib/systemd/system/$name.service"
cat >"$package/DEBIAN/postinst" <<EOF
#!/bin/sh
set -e
if [ "\$1" = configure ]; then
  deb-systemd-helper unmask $name.service >/dev/null
  if deb-systemd-helper --quiet was-enabled $name.service; then
    deb-systemd-helper enable $name.service >/dev/null
  else
    deb-systemd-helper update-state $name.service >/dev/null
  fi
  update-rc.d $name defaults >/dev/null
  update-rc.d $name-setup defaults >/dev/null
  invoke-rc.d $name start || exit 1
fi
EOF
chmod 0755 "$package/etc/init.d/$name" "$package/etc/init.d/$name-setup" "$package/DEBIAN/postinst"
printf 'Package: %s\nVersion: 1\nArchitecture: all\nMaintainer: tests <tests@example.invalid>\nDescription: a daemon\n for a test\n' \
  "$name" >"$package/DEBIAN/control"
dpkg-deb --root-owner-group --build "$package" "$work/$name.deb" >/dev/null

mkdir -p "$work/bin"
cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
# apt-get update does nothing; apt-get install installs the package built here.
case " \$* " in *" install "*) exec dpkg -i "$work/$name.deb" ;; esac
exit 0
EOF
chmod 0755 "$work/bin/apt-get"

# One install in a fresh namespace, $1 says which policy-rc.d stands before:
# none, or one that allows everything (which must come back byte for byte).
check() {
  before=$1
  rm -rf "$work/layers" "$started"
  for dir in etc usr var; do mkdir -p "$work/layers/$dir/upper" "$work/layers/$dir/work"; done
  unshare -m sh -eu -c '
    work=$1 source_dir=$2 name=$3 before=$4
    mount --make-rprivate /
    for dir in etc usr var; do
      mount -t overlay overlay \
        -o "lowerdir=/$dir,upperdir=$work/layers/$dir/upper,workdir=$work/layers/$dir/work" "/$dir"
    done
    # Runlevel 2, where invoke-rc.d starts what is enabled there, as at a boot
    # without systemd (no init answers in a container).
    rm -f /usr/sbin/runlevel
    printf "#!/bin/sh\necho N 2\n" >/usr/sbin/runlevel
    chmod 0755 /usr/sbin/runlevel
    rm -f /usr/sbin/policy-rc.d
    if [ "$before" = allowing ]; then
      printf "#!/bin/sh\n# the machine'"'"'s own\nexit 0\n" >/usr/sbin/policy-rc.d
      chmod 0755 /usr/sbin/policy-rc.d
      cp -p /usr/sbin/policy-rc.d "$work/policy.before"
    fi
    PATH=$work/bin:$PATH "$source_dir/scripts/install-deps" only "$name" >"$work/log" 2>&1
    dpkg-query -W -f="\${db:Status-Abbrev}" "$name" >"$work/status"
    if [ "$before" = allowing ]; then
      cmp -s /usr/sbin/policy-rc.d "$work/policy.before" || echo "policy-rc.d changed" >"$work/wrong"
    elif [ -e /usr/sbin/policy-rc.d ]; then
      echo "a policy-rc.d stays behind" >"$work/wrong"
    fi
    if [ -e "/etc/systemd/system/multi-user.target.wants/$name.service" ]; then
      echo "its systemd unit is enabled" >>"$work/wrong"
    fi
    if ls /etc/rc2.d | grep -q "^S[0-9]*$name\$"; then
      echo "its init script starts in runlevel 2" >>"$work/wrong"
    fi
    if ! ls /etc/rc2.d | grep -q "^S[0-9]*$name-setup\$"; then
      echo "the script that is no service was disabled too" >>"$work/wrong"
    fi
  ' sh "$work" "$source_dir" "$name" "$before" ||
    { cat "$work/log" >&2; fail "$before: install-deps failed"; }
  [ "$(cat "$work/status")" = "ii " ] || { cat "$work/log" >&2; fail "$before: the package is not installed"; }
  [ ! -e "$started" ] || fail "$before: the service was started"
  [ ! -e "$work/wrong" ] || fail "$before: $(cat "$work/wrong")"
}

check none
check allowing
echo "install_deps_test: the daemon was installed, neither started nor enabled"
