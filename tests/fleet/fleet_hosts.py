# Hosts for ansible-playbook on this machine: each a real sshd on its own loopback
# port with its own host key, configuration and copy of fkmenu in a directory of
# its own, all reached with one key made for the run; an ansible.cfg, inventory and
# result recorder that read nothing of the machine's own Ansible or SSH set-up.
import hashlib
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
SSHD = "/usr/sbin/sshd"
SSH = "/usr/bin/ssh"
ANSIBLE_PLAYBOOK = "/usr/bin/ansible-playbook"


def missing_tools():
    """Why a fleet cannot be made here, or an empty string."""
    for tool, package in ((ANSIBLE_PLAYBOOK, "ansible-core"), (SSHD, "openssh-server"),
                          (SSH, "openssh-client"), ("/usr/bin/ssh-keygen", "openssh-client")):
        if not os.access(tool, os.X_OK):
            return "no %s (scripts/install-deps test installs %s)" % (tool, package)
    return ""


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def file_state(path):
    """What a write would change: the bytes' digest, the inode and the mtime."""
    info = os.stat(path)
    with open(path, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    return digest, info.st_ino, info.st_mtime_ns


class Host:
    def __init__(self, name, directory, port):
        self.name = name
        self.directory = directory
        self.port = port
        self.fkmenu = directory / "fkmenu"
        self.process = None

    def run(self, *arguments, data=None):
        return subprocess.run([str(self.fkmenu), *arguments], input=data,
                              capture_output=True, text=True, check=False)

    def export(self):
        done = self.run("--export")
        assert done.returncode == 0, done.stderr
        return done.stdout


class Fleet:
    """count hosts, each with a copy of binary whose menu is that of the build."""

    def __init__(self, binary, module_dir, count, forks=5):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="fkmenu-fleet-"))
        self.module_dir = pathlib.Path(module_dir).resolve()
        self.hosts = []
        self.forks = forks
        try:
            self._make_keys()
            pathlib.Path("/run/sshd").mkdir(exist_ok=True)  # sshd's own empty directory
            stripped = self.scratch / "fkmenu"
            if subprocess.run(["strip", "-o", str(stripped), str(binary)],
                              capture_output=True, check=False).returncode != 0:
                shutil.copy2(binary, stripped)
            for index in range(count):
                self.hosts.append(self._make_host(index, stripped))
            for host in self.hosts:
                self._start_sshd(host)
            for host in self.hosts:
                self._wait_listening(host)
            self._write_ansible_files()
        except BaseException:
            self.close()
            raise

    def _make_keys(self):
        client = self.scratch / "client"
        client.mkdir(mode=0o700)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                        str(client / "key")], check=True)
        (self.scratch / "cp").mkdir(mode=0o700)
        (self.scratch / "local-tmp").mkdir(mode=0o700)

    def _make_host(self, index, binary):
        directory = self.scratch / ("host%02d" % index)
        directory.mkdir()
        (directory / "tmp").mkdir(mode=0o700)
        host = Host("host%02d" % index, directory, free_port())
        shutil.copy2(binary, host.fkmenu)
        done = host.run("--reset")
        assert done.returncode == 0, done.stderr
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                        str(directory / "hostkey")], check=True)
        shutil.copy(self.scratch / "client/key.pub", directory / "authorized_keys")
        (directory / "sshd_config").write_text(
            "Port %d\nListenAddress 127.0.0.1\nHostKey %s\nPidFile none\n"
            "UsePAM no\nStrictModes no\nPasswordAuthentication no\n"
            "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
            "AuthorizedKeysFile %s\nSubsystem sftp internal-sftp\n"
            "MaxStartups 100\nLogLevel ERROR\n"
            % (host.port, directory / "hostkey", directory / "authorized_keys"))
        return host

    def _start_sshd(self, host):
        log = open(host.directory / "sshd.log", "wb")
        host.process = subprocess.Popen(
            [SSHD, "-D", "-e", "-f", str(host.directory / "sshd_config")],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        log.close()

    def _wait_listening(self, host):
        def listening():
            if host.process.poll() is not None:
                raise AssertionError("sshd of %s ended: %s" % (
                    host.name, (host.directory / "sshd.log").read_text()))
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
                return probe.connect_ex(("127.0.0.1", host.port)) == 0
        wait_until(listening, 20, "sshd of %s on port %d" % (host.name, host.port))

    def _write_ansible_files(self):
        with open(self.scratch / "known_hosts", "w") as known:
            for host in self.hosts:
                key = (host.directory / "hostkey.pub").read_text().split()
                known.write("[127.0.0.1]:%d %s %s\n" % (host.port, key[0], key[1]))
        lines = ["[fleet]"]
        for host in self.hosts:
            lines.append(
                "%s ansible_host=127.0.0.1 ansible_port=%d host_dir=%s fkmenu_path=%s "
                "ansible_remote_tmp=%s" % (host.name, host.port, host.directory, host.fkmenu,
                                           host.directory / "tmp"))
        (self.scratch / "inventory").write_text("\n".join(lines) + "\n")
        (self.scratch / "ansible.cfg").write_text(
            "[defaults]\n"
            "inventory = %(scratch)s/inventory\n"
            "remote_user = %(user)s\n"
            "private_key_file = %(scratch)s/client/key\n"
            "interpreter_python = /usr/bin/python3\n"
            "local_tmp = %(scratch)s/local-tmp\n"
            "library = %(modules)s\n"
            "callback_plugins = %(here)s/callback_plugins\n"
            "callbacks_enabled = fleet_record\n"
            "forks = %(forks)d\n"
            "gathering = explicit\n"
            "retry_files_enabled = false\n"
            "host_key_checking = true\n"
            "nocolor = true\n"
            "[ssh_connection]\n"
            "pipelining = true\n"
            "ssh_args = -F /dev/null -o UserKnownHostsFile=%(scratch)s/known_hosts"
            " -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes -o ControlMaster=auto"
            " -o ControlPersist=60s\n"
            "control_path = %(scratch)s/cp/%%%%h-%%%%p\n"
            % dict(scratch=self.scratch, user=os.environ.get("USER") or _user_name(),
                   modules=self.module_dir, here=HERE, forks=self.forks))

    def environment(self, record):
        """ansible-playbook's environment: this fleet's configuration alone."""
        return dict(PATH="/usr/bin:/bin:/usr/sbin:/sbin", LANG=os.environ.get("LANG", "C.UTF-8"),
                    TERM=os.environ.get("TERM", "dumb"), HOME=str(self.scratch / "client"),
                    ANSIBLE_CONFIG=str(self.scratch / "ansible.cfg"),
                    ANSIBLE_HOME=str(self.scratch / "ansible-home"), FLEET_RECORD=str(record),
                    PYTHONDONTWRITEBYTECODE="1")

    def playbook(self, text, *options):
        """Runs a playbook; returns (exit status, its output, the recorded results)."""
        path = self.scratch / "playbook.yml"
        path.write_text(text)
        record = self.scratch / "record.json"
        if record.exists():
            record.unlink()
        done = subprocess.run([ANSIBLE_PLAYBOOK, *options, str(path)], cwd=self.scratch,
                              env=self.environment(record), capture_output=True, text=True,
                              check=False)
        results = json.loads(record.read_text()) if record.exists() else {}
        return done.returncode, done.stdout + done.stderr, results

    def close(self):
        for host in self.hosts:
            control = self.scratch / "cp" / ("127.0.0.1-%d" % host.port)
            if control.exists():
                subprocess.run([SSH, "-F", "/dev/null", "-o", "ControlPath=%s" % control,
                                "-O", "exit", "127.0.0.1"], capture_output=True, check=False)
        for host in self.hosts:
            if host.process is not None and host.process.poll() is None:
                os.killpg(host.process.pid, signal.SIGTERM)
                host.process.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)


def _user_name():
    import pwd
    return pwd.getpwuid(os.getuid()).pw_name
