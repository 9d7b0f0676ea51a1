# fkmenu_menu without a controller: its documentation as ansible-doc reads it, the
# arguments it refuses, the diff it reads back into a text, and check and diff mode
# run on the managed side as ansible-playbook would run them.
#   module_test.py FKMENU MODULE_DIR       (exit 77: skipped, saying why)
import difflib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import contract  # noqa: E402

BINARY, MODULES = sys.argv[1], pathlib.Path(sys.argv[2]).resolve()
MODULE = MODULES / "fkmenu_menu.py"
ANSIBLE_DOC = "/usr/bin/ansible-doc"
ANSIBLE_PLAYBOOK = "/usr/bin/ansible-playbook"
README = pathlib.Path(__file__).resolve().parents[2] / "README.md"

try:
    sys.path.insert(0, str(MODULES))
    import fkmenu_menu  # noqa: E402
    import yaml  # noqa: E402
except ImportError as error:
    fkmenu_menu = None
    MISSING = "no ansible-core for %s (scripts/install-deps test installs it): %s" % (
        sys.executable, error)
else:
    MISSING = ""


def run_module(arguments, check_mode=False, diff=False):
    """The module's result, run as a controller runs it on the managed host."""
    with tempfile.NamedTemporaryFile("w", suffix=".json") as args:
        json.dump(dict(ANSIBLE_MODULE_ARGS=dict(arguments, _ansible_check_mode=check_mode,
                                                _ansible_diff=diff)), args)
        args.flush()
        done = subprocess.run([sys.executable, str(MODULE), args.name], capture_output=True,
                              text=True, check=False)
    return json.loads(done.stdout)


def unified(before, after, context):
    """A unified diff as diff -u writes it, with its marks for a last line that has no
    line end."""
    lines = difflib.unified_diff(before.splitlines(True), after.splitlines(True), "a", "b",
                                 n=context)
    return "".join(line if line.endswith("\n") else line + "\n\\ No newline at end of file\n"
                   for line in lines)


@unittest.skipIf(MISSING, MISSING)
class ModuleTest(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="fkmenu-module-"))
        self.executable = self.scratch / "fkmenu"
        shutil.copy2(BINARY, self.executable)

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    @unittest.skipUnless(os.access(ANSIBLE_DOC, os.X_OK), "no ansible-doc")
    def test_documentation_matches_the_arguments_and_examples(self):
        environment = dict(os.environ, ANSIBLE_LIBRARY=str(MODULES),
                           ANSIBLE_HOME=str(self.scratch / "ansible"))
        shown = subprocess.run([ANSIBLE_DOC, "fkmenu_menu"], env=environment,
                               capture_output=True, text=True, check=False)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        for heading in ("> FKMENU_MENU", "OPTIONS", "EXAMPLES", "RETURN VALUES"):
            self.assertIn(heading, shown.stdout)
        described = subprocess.run([ANSIBLE_DOC, "--json", "fkmenu_menu"], env=environment,
                                   capture_output=True, text=True, check=False)
        doc = json.loads(described.stdout)["fkmenu_menu"]
        options = doc["doc"]["options"]
        self.assertEqual(sorted(options), ["content", "path", "src", "state"])
        self.assertEqual(options["path"]["default"], "/usr/bin/fkmenu")
        self.assertEqual(options["state"]["choices"], ["present", "reset"])
        self.assertEqual(sorted(doc["return"]), ["digest"])
        # Every example runs the module with documented options only.
        tasks = [task["fkmenu_menu"] for task in yaml.safe_load(doc["examples"])
                 if "fkmenu_menu" in task]
        self.assertTrue(tasks)
        for task in tasks:
            self.assertLessEqual(set(task), set(options), task)

    @unittest.skipUnless(os.access(ANSIBLE_PLAYBOOK, os.X_OK), "no ansible-playbook")
    def test_the_readmes_playbook(self):
        section = README.read_text().split("\n## Many hosts\n", 1)[1].split("\n## ", 1)[0]
        text = section.split("```yaml\n", 1)[1].split("```", 1)[0]
        playbook = self.scratch / "playbook.yml"
        playbook.write_text(text)
        environment = dict(os.environ, ANSIBLE_LIBRARY=str(MODULES),
                           ANSIBLE_HOME=str(self.scratch / "ansible"),
                           ANSIBLE_LOCALHOST_WARNING="false",
                           ANSIBLE_INVENTORY_UNPARSED_WARNING="false")
        checked = subprocess.run([ANSIBLE_PLAYBOOK, "--syntax-check", "-i", "localhost,",
                                  str(playbook)], env=environment, capture_output=True,
                                 text=True, check=False)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        tasks = yaml.safe_load(text)[0]["tasks"]
        menu = [task["fkmenu_menu"] for task in tasks if "fkmenu_menu" in task]
        self.assertEqual(len(menu), 1)
        self.assertLessEqual(set(menu[0]), {"path", "src", "content", "state"})
        # The audit never reports a change and fails on a finding that says FAIL.
        audit = [task for task in tasks if "--check-kiosk" in str(task)]
        self.assertEqual(len(audit), 1)
        self.assertIs(audit[0]["changed_when"], False)
        self.assertIn("'FAIL' in", audit[0]["failed_when"])

    def test_arguments_refused(self):
        cases = [
            ("src and content", dict(src="/x", content="format = 1\n"), "mutually exclusive"),
            ("neither", dict(),
             "state is present but any of the following are missing: src, content"),
            ("no executable", dict(path=str(self.scratch / "none"), content="format = 1\n"),
             "is not an executable file"),
            ("a state unknown", dict(state="absent"), "value of state must be one of"),
        ]
        for what, arguments, message in cases:
            with self.subTest(what):
                arguments.setdefault("path", str(self.executable))
                result = run_module(arguments)
                self.assertTrue(result.get("failed"), result)
                self.assertIn(message, result["msg"])

    def test_a_diff_read_back_gives_the_new_text(self):
        old = "".join("line %d\n" % number for number in range(1, 21))
        cases = [
            ("a line changed", old.replace("line 10\n", "line ten\n")),
            ("lines added first", "new a\nnew b\n" + old),
            ("lines added last", old + "new\n"),
            ("two places apart", old.replace("line 2\n", "").replace("line 18\n", "x\ny\n")),
            ("all but one gone", "line 7\n"),
            ("no line end at the end", old + "last"),
            ("no line end before", old + "last", old + "last!\n"),
            ("no line end either side", old + "last", old + "first"),
        ]
        for what, *texts in cases:
            before, after = texts if len(texts) == 2 else (old, texts[0])
            for context in (3, 0):
                with self.subTest(what, context=context):
                    self.assertEqual(fkmenu_menu.patched(before, unified(before, after, context)),
                                     after)
        # A diff of another text is not taken for this one.
        other = "".join(difflib.unified_diff(["a\n"], ["b\n"]))
        self.assertIsNone(fkmenu_menu.patched(old, other))
        # Headers and no hunk: a reset that changes only the access codes.
        self.assertEqual(fkmenu_menu.patched(old, "--- a\n+++ b\n"), old)
        self.assertEqual(fkmenu_menu.patched(old, ""), old)

    def test_check_and_diff_mode_on_the_program(self):
        why = contract.missing_options(BINARY)
        if why:
            self.skipTest(why)
        text = 'format = 1\n\n[keys.F2]\ndescription = "Mail"\nsteps = ["mutt"]\n'
        before = contract.run(self.executable, "--export").stdout
        reference = contract.Reference(BINARY)
        self.addCleanup(reference.close)
        after, digest = reference.after(text)
        state = os.stat(self.executable)

        checked = run_module(dict(path=str(self.executable), content=text), True, True)
        self.assertEqual((checked["changed"], checked["diff"]["before"],
                          checked["diff"]["after"]), (True, before, after), checked)
        self.assertEqual(os.stat(self.executable).st_mtime_ns, state.st_mtime_ns)

        applied = run_module(dict(path=str(self.executable), content=text), False, True)
        self.assertEqual((applied["changed"], applied["digest"]), (True, digest), applied)
        # The titles the text leaves out are blank now: the program's warning is passed on.
        self.assertEqual([warning for warning in applied.get("warnings", [])
                          if "titles" in warning], [
            "fkmenu: warning: the text has no titles, so all the page titles are blank"])
        again = run_module(dict(path=str(self.executable), content=text), False, True)
        self.assertEqual((again["changed"], again["diff"]["before"], again["diff"]["after"]),
                         (False, after, after), again)


if __name__ == "__main__":
    outcome = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
    if outcome.wasSuccessful() and outcome.skipped and outcome.testsRun <= len(outcome.skipped):
        sys.exit(77)
    sys.exit(0 if outcome.wasSuccessful() else 1)
