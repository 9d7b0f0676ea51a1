#!/bin/sh
# Runs a test script with the system's python3, the one Debian's ansible-core is
# installed for (a python3 earlier on PATH may have no ansible); exit 77 without it.
if [ ! -x /usr/bin/python3 ]; then
  echo "no /usr/bin/python3 (scripts/install-deps test installs it)"
  exit 77
fi
# Nothing compiled is left in the source tree.
exec env PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 "$@"
