# -*- coding: utf-8 -*-
# Makes the menu inside an fkmenu executable what a menu text says, through the
# program's own --import --check, --diff, --reset and --digest.
DOCUMENTATION = r"""
---
module: fkmenu_menu
short_description: Set the menu stored inside an fkmenu executable
description:
  - Makes the menu inside an fkmenu executable what a menu text says (I(state=present)),
    or puts back the menu of the build (I(state=reset)).
  - The executable checks the text itself (C(fkmenu --import FILE --check)) and writes
    nothing when the menu already is what the text says, so the task reports C(changed)
    only when the menu changed.
  - The access codes stored in the executable are never read or shown. An import
    leaves them as they are; a reset puts back those of the build, as C(fkmenu --reset)
    does, and counts as a change when only they differ.
  - A text the program refuses fails the task with the program's own message, and the
    executable stays as it was.
version_added: "0.1.0"
author:
  - fkmenu developers
options:
  path:
    description:
      - The fkmenu executable whose menu is set, on the managed host.
      - Its directory must be writable by the remote user for a change (the program
        writes a new copy beside it and renames it into place).
    type: path
    default: /usr/bin/fkmenu
  src:
    description:
      - A menu text (as C(fkmenu --export) writes it) on the managed host.
      - Mutually exclusive with I(content); one of them is required with I(state=present).
    type: path
  content:
    description:
      - The menu text itself.
      - Mutually exclusive with I(src); one of them is required with I(state=present).
    type: str
  state:
    description:
      - C(present) makes the menu what the text says.
      - C(reset) puts back the menu of the build and its access codes
        (C(fkmenu --reset)); I(src) and I(content) are not taken then.
    type: str
    choices: [present, reset]
    default: present
notes:
  - Needs an fkmenu that has C(--check), C(--diff) and C(--digest); the manual page
    fkmenu(1) on the managed host describes them.
  - Uses only Python's standard library on the managed host.
attributes:
  check_mode:
    description: Can run in check mode and return changed status prediction without
      modifying target.
    support: full
    details: Nothing is written; C(changed) tells whether the menu would change.
  diff_mode:
    description: Will return details on what has changed (or possibly needs changing in
      check mode), when in diff mode.
    support: full
    details: Before and after are the menu's texts, as C(fkmenu --export) writes them.
  platform:
    description: Target OS/families that can be operated against.
    support: N/A
    platforms: posix
"""

EXAMPLES = r"""
- name: Copy the menu text
  ansible.builtin.copy:
    src: files/menu.toml
    dest: /etc/fkmenu/menu.toml
    owner: root
    group: root
    mode: "0644"

- name: Apply it to the installed program
  fkmenu_menu:
    src: /etc/fkmenu/menu.toml

- name: A kiosk's own copy, its menu given inline
  fkmenu_menu:
    path: /usr/local/lib/kiosk-menu
    content: |
      format = 1
      titles = ["Kiosk", "", "", ""]

      [keys.F1]
      description = "Timetable"
      steps = ["timetable"]

      [keys.F10]
      description = "Log out"
      steps = ["EXIT"]

- name: Put back the menu of the build
  fkmenu_menu:
    state: reset
"""

RETURN = r"""
digest:
  description:
    - The SHA-256 of the menu's text (C(fkmenu --digest)), 64 hex digits, after the
      task; in check mode, of the menu as it is, which the task did not change.
    - The same menu gives the same digest on every host, whatever its access codes.
  returned: success
  type: str
  sample: 3f0a9d5c1e7b2a4f6c8d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d
"""

import os
import re

from ansible.module_utils.basic import AnsibleModule

DIGEST = re.compile(r"^[0-9a-f]{64}$")
HUNK = re.compile(r"^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@")


def run(module, command, data=None):
    """Runs the executable, its text given and taken as UTF-8."""
    return module.run_command(command, data=data, binary_data=True, encoding="utf-8",
                              errors="surrogate_or_strict")


def message(rc, out, err):
    text = (err or out or "").strip()
    return text if text else "exit status %d" % rc


def patched(before, diff):
    """The text that a unified diff makes of before, or None where its lines do not
    fit (a diff the module cannot read is then shown as it is). A diff without a hunk
    leaves the text as it is: a reset that puts back only the access codes."""
    old = before.splitlines(True)
    new = []
    position = 0
    lines = diff.splitlines(True)
    index = 0
    while index < len(lines) and not lines[index].startswith("@@"):
        index += 1
    while index < len(lines):
        hunk = HUNK.match(lines[index])
        if hunk is None:
            return None
        start = int(hunk.group(1))
        # A hunk that removes nothing from an empty place names the line before it.
        start = start - 1 if hunk.group(2) != "0" else start
        if start < position:
            return None
        new.extend(old[position:start])
        position = start
        index += 1
        sign = ""
        while index < len(lines) and not lines[index].startswith("@@"):
            line = lines[index]
            index += 1
            if line.startswith("\\"):
                # "\ No newline at end of file": the line before has no line end; of
                # a removed line, that is the old text's affair.
                if sign in (" ", "+"):
                    new[-1] = new[-1].rstrip("\n")
                continue
            sign, text = line[:1], line[1:]
            if sign in (" ", "-"):
                if position >= len(old) or old[position].rstrip("\n") != text.rstrip("\n"):
                    return None
                position += 1
                if sign == " ":
                    new.append(old[position - 1])
            elif sign == "+":
                new.append(text if text.endswith("\n") else text + "\n")
            else:
                return None
    new.extend(old[position:])
    return "".join(new)


def change_command(module, path):
    """The command that makes the change, what it reads on its input, and the name
    of the menu it gives, for the diff."""
    if module.params["state"] == "reset":
        return [path, "--reset"], None, "%s (the menu of the build)" % path
    if module.params["content"] is not None:
        # Nothing to write would leave the program reading the module's own input.
        data = module.params["content"].encode("utf-8") or b"\n"
        return [path, "--import", "-"], data, "content"
    # An absolute name is never taken for an option.
    source = os.path.abspath(module.params["src"])
    return [path, "--import", source], None, source


def menu_diff(module, path, diff, after_header):
    """Before and after as the exports: the current one, and the one the program's
    diff (None: no change) makes of it."""
    rc, before, err = run(module, [path, "--export"])
    if rc != 0:
        module.fail_json(msg=message(rc, before, err), rc=rc, changed=False)
    after = before if diff is None else patched(before, diff)
    if after is None:
        return dict(prepared=diff)
    return dict(before=before, after=after, before_header="%s (current menu)" % path,
                after_header=after_header)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="path", default="/usr/bin/fkmenu"),
            src=dict(type="path"),
            content=dict(type="str"),
            state=dict(type="str", default="present", choices=["present", "reset"]),
        ),
        mutually_exclusive=[["src", "content"]],
        required_if=[["state", "present", ["src", "content"], True]],
        supports_check_mode=True,
    )
    path = module.params["path"]
    result = dict(changed=False)
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        module.fail_json(msg="%s is not an executable file" % path, **result)

    command, data, after_header = change_command(module, path)
    check = command + ["--check"] + (["--diff"] if module._diff else [])
    rc, out, err = run(module, check, data)
    if rc not in (0, 1):
        module.fail_json(msg=message(rc, out, err), rc=rc, **result)
    changed = rc == 1
    warnings = [err]

    if module._diff:
        result["diff"] = menu_diff(module, path, out if changed else None, after_header)

    if changed and not module.check_mode:
        rc, out, err = run(module, command, data)
        if rc != 0:
            module.fail_json(msg=message(rc, out, err), rc=rc, **result)
        warnings.append(err)

    # What the import warns of (blank titles, a menu that cannot be left), said once.
    said = []
    for line in "\n".join(warnings).splitlines():
        if "warning:" in line and line.strip() not in said:
            said.append(line.strip())
            module.warn(line.strip())

    rc, out, err = run(module, [path, "--digest"])
    fields = out.split() if rc == 0 else []
    if not fields or not DIGEST.match(fields[0]):
        module.fail_json(msg="%s --digest: %s" % (path, message(rc, out, err)), rc=rc,
                         **result)
    result["digest"] = fields[0]
    result["changed"] = changed
    module.exit_json(**result)


if __name__ == "__main__":
    main()
