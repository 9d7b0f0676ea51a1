# fkmenu_menu against a fleet of real sshd hosts on loopback ports (the test's
# harness, tests/fleet/fleet_hosts.py): the wall time of each ansible-playbook run
# per host, each host's task time as the controller saw it, and the module's own
# time on a host (the module run on the managed side alone, without SSH), printed
# as a Markdown table.
#   /usr/bin/python3 bench/fleet/fleet_bench.py FKMENU [--hosts 50] [--forks 5]
import argparse
import json
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/fleet"))
import contract  # noqa: E402
import fleet_hosts  # noqa: E402

MODULES = ROOT / "packaging/ansible"
MENU = """format = 1
titles = ["{title}", "Alternate Menu", "Control Menu", "Shift Menu"]

[keys.F1]
description = "Deploy"
steps = ["cd /srv/app", "make deploy"]

[keys.F10]
description = "Log out"
steps = ["EXIT"]
"""
PLAYBOOK = """- hosts: fleet
  tasks:
    - name: the menu text
      ansible.builtin.copy:
        src: menu.toml
        dest: "{{ host_dir }}/menu.toml"
        mode: "0644"
    - name: the menu
      fkmenu_menu:
        path: "{{ fkmenu_path }}"
        src: "{{ host_dir }}/menu.toml"
"""
# Check mode copies nothing, so the text a check compares with goes inline.
INLINE = """- hosts: fleet
  tasks:
    - name: the menu
      fkmenu_menu:
        path: "{{ fkmenu_path }}"
        content: "{{ lookup('file', 'menu.toml') }}"
"""


def median_ms(values):
    return "%.1f" % (1000 * statistics.median(values)) if values else "-"


def module_seconds(host, text, check_mode=False):
    """The module run on the host's side alone, as the controller's wrapper runs it."""
    with tempfile.NamedTemporaryFile("w", suffix=".json") as args:
        json.dump(dict(ANSIBLE_MODULE_ARGS=dict(path=str(host.fkmenu), content=text,
                                                _ansible_check_mode=check_mode)), args)
        args.flush()
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/python3", str(MODULES / "fkmenu_menu.py"), args.name],
                              capture_output=True, text=True, check=False)
        seconds = time.monotonic() - start
    result = json.loads(done.stdout)
    assert not result.get("failed"), result
    return seconds, result["changed"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--hosts", type=int, default=50)
    parser.add_argument("--forks", type=int, default=5)
    options = parser.parse_args()
    why = fleet_hosts.missing_tools() or contract.missing_options(options.binary)
    if why:
        sys.exit("fleet_bench: " + why)

    started = time.monotonic()
    fleet = fleet_hosts.Fleet(options.binary, MODULES, options.hosts, options.forks)
    made = time.monotonic() - started
    rows = []
    try:
        for index, host in enumerate(fleet.hosts):
            host.run("--import", "-", data=MENU.format(title="Host %d" % index))
        for what, title, playbook, extra in (
                ("copy and apply: every host changes", "Fleet", PLAYBOOK, ()),
                ("copy and apply again: nothing changes", "Fleet", PLAYBOOK, ()),
                ("inline, --check --diff: every host would change", "Next", INLINE,
                 ("--check", "--diff"))):
            (fleet.scratch / "menu.toml").write_text(MENU.format(title=title))
            start = time.monotonic()
            status, output, results = fleet.playbook(playbook, *extra)
            wall = time.monotonic() - start
            if status != 0:
                sys.exit(output)
            menu_task = results["tasks"][-1]["hosts"]
            changed = sum(1 for result in menu_task.values() if result["status"] == "changed")
            rows.append((what, wall, [result["seconds"] for result in menu_task.values()],
                         changed))

        own = {"changes": [], "changes nothing": [], "check mode": []}
        for host in fleet.hosts:
            changing = MENU.format(title="Own %s" % host.name)
            own["check mode"].append(module_seconds(host, changing, True)[0])
            own["changes"].append(module_seconds(host, changing)[0])
            own["changes nothing"].append(module_seconds(host, changing)[0])
    finally:
        fleet.close()

    print("%d hosts, forks %d (hosts made and listening in %.1f s)\n" % (
        options.hosts, options.forks, made))
    print("| playbook run | wall time | per host | task per host, median | changed |")
    print("|---|---|---|---|---|")
    for what, wall, seconds, changed in rows:
        print("| %s | %.2f s | %.0f ms | %s ms | %d |" % (
            what, wall, 1000 * wall / options.hosts, median_ms(seconds), changed))
    print("\n| the module alone on a host | median |")
    print("|---|---|")
    for what, seconds in own.items():
        print("| %s | %s ms |" % (what, median_ms(seconds)))


if __name__ == "__main__":
    main()
