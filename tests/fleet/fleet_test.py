# fkmenu_menu driven by ansible-playbook against five real sshd hosts on loopback
# ports, each with its own copy of the program: one menu everywhere, nothing
# changed the second time, --check --diff shown and not written, a refused text
# failing every host with the program's message.
#   fleet_test.py FKMENU MODULE_DIR       (exit 77: skipped, saying why)
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import contract  # noqa: E402
import fleet_hosts  # noqa: E402

BINARY, MODULES = sys.argv[1], sys.argv[2]
HOSTS = 5

MENU = """format = 1
titles = ["{title}", "Alternate Menu", "Control Menu", "Shift Menu"]

[keys.F1]
description = "Deploy"
steps = ["cd /srv/app", "make deploy"]

[keys.F10]
description = "Log out"
steps = ["EXIT"]
"""
# Another menu: a description changed (and not ASCII), a key added.
OTHER = MENU.format(title="Fleet").replace('"Deploy"', '"Déployer"') + (
    '\n[keys.Shift-F2]\ndescription = "Disk space"\nsteps = ["df -h"]\n')

COPY_AND_APPLY = """- hosts: fleet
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
RESET = """- hosts: fleet
  tasks:
    - name: the menu
      fkmenu_menu:
        path: "{{ fkmenu_path }}"
        state: reset
"""


class FleetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        why = fleet_hosts.missing_tools() or contract.missing_options(BINARY)
        if why:
            raise unittest.SkipTest(why)
        cls.reference = contract.Reference(BINARY)
        cls.fleet = fleet_hosts.Fleet(BINARY, MODULES, HOSTS)

    @classmethod
    def tearDownClass(cls):
        cls.fleet.close()
        cls.reference.close()

    def start_from(self, text_of_host):
        """Imports on each host the text text_of_host(index) gives, by hand."""
        for index, host in enumerate(self.fleet.hosts):
            done = host.run("--import", "-", data=text_of_host(index))
            self.assertEqual(done.returncode, 0, done.stderr)

    def play(self, playbook, text, *options):
        (self.fleet.scratch / "menu.toml").write_text(text)
        status, output, results = self.fleet.playbook(playbook, *options)
        self.assertIn("tasks", results, output)
        return status, output, results

    def menu_task(self, results):
        task = results["tasks"][-1]["hosts"]
        self.assertEqual(sorted(task), [host.name for host in self.fleet.hosts])
        return task

    def states(self):
        return {host.name: fleet_hosts.file_state(host.fkmenu) for host in self.fleet.hosts}

    def test_one_menu_everywhere_then_nothing_changed(self):
        self.start_from(lambda index: MENU.format(title="Host %d" % index))
        digests = {host.run("--digest").stdout.split()[0] for host in self.fleet.hosts}
        self.assertEqual(len(digests), HOSTS)
        export, digest = self.reference.after(OTHER)

        status, output, results = self.play(COPY_AND_APPLY, OTHER)
        self.assertEqual(status, 0, output)
        for name, result in self.menu_task(results).items():
            self.assertEqual((result["status"], result["digest"]), ("changed", digest), name)
        for host in self.fleet.hosts:
            self.assertEqual(host.export(), export, host.name)
            self.assertEqual(host.run("--digest").stdout.split()[0], digest, host.name)

        before = self.states()
        status, output, results = self.play(COPY_AND_APPLY, OTHER)
        self.assertEqual(status, 0, output)
        self.assertEqual({name: totals["changed"] for name, totals in results["totals"].items()},
                         {host.name: 0 for host in self.fleet.hosts}, output)
        self.assertEqual({result["digest"] for result in self.menu_task(results).values()},
                         {digest})
        self.assertEqual(self.states(), before, "a run that changed nothing wrote a file")

    def test_check_diff_shows_the_change_and_writes_nothing(self):
        # The first host already has the new menu; the others have the old one.
        self.start_from(lambda index: OTHER if index == 0 else MENU.format(title="Fleet"))
        old_export = self.fleet.hosts[1].export()
        new_export, _ = self.reference.after(OTHER)
        before = self.states()

        status, output, results = self.play(INLINE, OTHER, "--check", "--diff")
        self.assertEqual(status, 0, output)
        self.assertEqual(self.states(), before, "--check wrote a file")
        for name, result in self.menu_task(results).items():
            if name == self.fleet.hosts[0].name:
                self.assertEqual(result["status"], "ok", name)
                continue
            self.assertEqual(result["status"], "changed", name)
            self.assertEqual((result["diff"]["before"], result["diff"]["after"]),
                             (old_export, new_export), name)
        # ansible-playbook shows it: once for each host that would change.
        for line in ('-description = "Deploy"', '+description = "Déployer"',
                     '+[keys.Shift-F2]'):
            self.assertEqual(output.count("\n" + line + "\n"), HOSTS - 1, line + "\n" + output)

    def test_a_refused_text_fails_every_host_and_changes_none(self):
        cases = [
            ("an unknown key", INLINE, 'format = 1\n\n[keys.F13]\ndescription = "x"\n'),
            ("a character the menu cannot hold", INLINE,
             'format = 1\n\n[keys.F1]\ndescription = "5 €"\n'),
        ]
        self.start_from(lambda index: MENU.format(title="Fleet"))
        before = self.states()
        for what, playbook, text in cases:
            with self.subTest(what):
                # The lookup drops the text's last line end; the program's message
                # names line and column, which that leaves as they are.
                message = self.reference.refusal(text.rstrip("\n"))
                status, output, results = self.play(playbook, text)
                self.assertNotEqual(status, 0, output)
                for name, result in self.menu_task(results).items():
                    self.assertEqual((result["status"], result["msg"]), ("failed", message), name)
                self.assertEqual(self.states(), before, "a refused text changed a host")

    def test_reset_puts_back_the_menu_of_the_build(self):
        self.start_from(lambda index: MENU.format(title="Host %d" % index))
        _, digest = self.reference.after(None)
        for expected in ("changed", "ok"):
            status, output, results = self.play(RESET, "")
            self.assertEqual(status, 0, output)
            self.assertEqual({(result["status"], result["digest"])
                              for result in self.menu_task(results).values()},
                             {(expected, digest)}, output)


if __name__ == "__main__":
    outcome = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
    if outcome.wasSuccessful() and outcome.skipped and outcome.testsRun <= len(outcome.skipped):
        sys.exit(77)
    sys.exit(0 if outcome.wasSuccessful() else 1)
