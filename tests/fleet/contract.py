# The program's side of the module's contract, asked of a built executable without
# writing to it; and a private copy of it to compute what a host should end with.
import pathlib
import re
import shutil
import subprocess
import tempfile

DIGEST = re.compile(r"^[0-9a-f]{64}$")


def run(executable, *arguments, data=None):
    return subprocess.run([str(executable), *arguments], input=data, capture_output=True,
                          text=True, check=False)


def missing_options(binary):
    """Why the module cannot work with binary (which option it lacks), or ''."""
    digest = run(binary, "--digest")
    if digest.returncode != 0 or not DIGEST.match((digest.stdout.split() or [""])[0]):
        return "fkmenu has no --digest yet: %s" % (digest.stderr.strip() or digest.stdout.strip())
    text = run(binary, "--export").stdout
    check = run(binary, "--import", "-", "--check", data=text)
    if check.returncode != 0:
        return "fkmenu has no --import FILE --check yet: %s" % check.stderr.strip()
    return ""


class Reference:
    """A copy of the program in a directory of its own, where a text is imported to
    see the export and digest a host should then have."""

    def __init__(self, binary):
        self.directory = pathlib.Path(tempfile.mkdtemp(prefix="fkmenu-reference-"))
        self.executable = self.directory / "fkmenu"
        shutil.copy2(binary, self.executable)

    def after(self, text=None):
        """(export, digest) after importing text, or after a reset without one."""
        done = run(self.executable, "--reset") if text is None else run(
            self.executable, "--import", "-", data=text)
        assert done.returncode == 0, done.stderr
        digest = run(self.executable, "--digest").stdout.split()[0]
        return run(self.executable, "--export").stdout, digest

    def refusal(self, text):
        """The program's own message for a text it refuses."""
        done = run(self.executable, "--import", "-", data=text)
        assert done.returncode == 2, (done.returncode, done.stderr)
        return done.stderr.strip()

    def close(self):
        shutil.rmtree(self.directory, ignore_errors=True)
