# The fleet's audit trail: a host's rsyslogd forwards the program's authpriv records
# to a collector's rsyslogd over TCP through a disk-assisted queue, as the README's
# recipe says. Two real daemons, each with its own configuration, work directory,
# pid file, socket and port; the program's records of 1,000 runs reach the host
# daemon through /dev/log in a private mount namespace whose /dev is a copy with the
# host daemon's socket at /dev/log. The collector is stopped in the middle and
# every record still arrives whole; the host daemon restarted while it is stopped
# keeps what waits in the queue's files.
#   audit_trail_test.py FKMENU       (exit 77: skipped, saying why)
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fleet_hosts  # noqa: E402

BINARY = pathlib.Path(sys.argv[1]).resolve()
RSYSLOGD = "/usr/sbin/rsyslogd"
UNSHARE = "/usr/bin/unshare"
RUNS = 1000
OUTAGE_SECONDS = 3
# One line for each record, the same on both daemons: what a record is made of.
FIELDS = ('template(name="fields" type="string" string="%syslogfacility-text%|'
          '%syslogseverity-text%|%hostname%|%programname%|%procid%|%msg%\\n")\n')
COLLECTOR = """global(workDirectory="{work}")
module(load="imtcp")
""" + FIELDS + """
ruleset(name="collect") {{
  action(type="omfile" file="{out}" template="fields")
}}
input(type="imtcp" address="127.0.0.1" port="{port}" ruleset="collect")
"""
# The recipe's forwarding, with a retry every second rather than every 30, and the
# host's own copy of what it forwards to compare with.
HOST = """global(workDirectory="{work}")
module(load="imuxsock" SysSock.Use="off")
input(type="imuxsock" Socket="{socket}" RateLimit.Interval="0")
""" + FIELDS + """
if $syslogfacility-text == "authpriv" and $programname == "fkmenu" then {{
  action(type="omfile" file="{out}" template="fields")
  action(type="omfwd" target="127.0.0.1" port="{port}" protocol="tcp"
         queue.type="LinkedList" queue.filename="fkmenu-forward"
         queue.maxDiskSpace="1g" queue.saveOnShutdown="on" action.resumeRetryCount="-1"
         ResendLastMSGOnReconnect="on" action.resumeInterval="1")
}}
"""
# Inside the namespace: /dev a tmpfs with the few nodes a run needs and /dev/log
# the host daemon's socket; then one import for each menu text named, each pid kept.
RUNNER = r"""set -eu
old=$1/old-dev socket=$2 fkmenu=$3 pids=$4
shift 4
mkdir -p "$old"
mount --rbind /dev "$old"
mount -t tmpfs -o mode=0755 tmpfs /dev
for node in null zero urandom random tty; do
  touch "/dev/$node"
  mount --bind "$old/$node" "/dev/$node"
done
umount -l "$old"
ln -s "$socket" /dev/log
for text in "$@"; do
  FKMENU_LOG=syslog "$fkmenu" --import "$text" 2>>"$pids.err" </dev/null &
  pid=$!
  wait "$pid" || { echo "$text: exit status $?" >>"$pids.err"; exit 1; }
  echo "$pid $text" >>"$pids"
done
"""
FIELD = re.compile(r'([A-Za-z][\w-]*)=("(?:[^"\\]|\\.)*"|\S+)')


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def records(path):
    """Each line of an omfile output, split into the header's fields and the message's
    event and key=value fields."""
    parsed = []
    if not path.exists():
        return parsed
    for line in path.read_text(errors="replace").splitlines():
        facility, severity, hostname, program, pid, message = line.split("|", 5)
        message = message.strip()
        parsed.append(dict(line=line, facility=facility, severity=severity, hostname=hostname,
                           program=program, pid=pid, event=message.split(" ", 1)[0],
                           fields=dict(FIELD.findall(message))))
    return parsed


class Daemon:
    def __init__(self, directory, configuration):
        self.directory = directory
        (directory / "work").mkdir(parents=True, exist_ok=True)
        self.conf = directory / "rsyslog.conf"
        self.conf.write_text(configuration)
        self.process = None

    def start(self, ready):
        log = open(self.directory / "rsyslogd.log", "ab")
        self.process = subprocess.Popen(
            [RSYSLOGD, "-n", "-f", str(self.conf), "-i", str(self.directory / "rsyslogd.pid")],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        log.close()

        def up():
            if self.process.poll() is not None:
                raise AssertionError("rsyslogd ended: " +
                                     (self.directory / "rsyslogd.log").read_text())
            return ready()
        fleet_hosts.wait_until(up, 20, "rsyslogd in " + str(self.directory))

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=60)
        self.process = None


def listening(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


class AuditTrailTest(unittest.TestCase):
    def setUp(self):
        for tool, package in ((RSYSLOGD, "rsyslog"), (UNSHARE, "util-linux")):
            if not os.access(tool, os.X_OK):
                self.skipTest("no %s (scripts/install-deps test installs %s)" % (tool, package))
        if os.geteuid() != 0:
            self.skipTest("a private /dev/log needs root (in a private mount namespace)")
        probe = subprocess.run([UNSHARE, "--mount", "true"], capture_output=True, check=False)
        if probe.returncode != 0:
            self.skipTest("no private mount namespace: " + probe.stderr.decode().strip())
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="fkmenu-audit-"))
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.port = free_port()
        self.socket = self.scratch / "host/log.sock"
        self.collected = self.scratch / "collector/records.log"
        self.sent = self.scratch / "host/sent.log"
        self.collector = Daemon(self.scratch / "collector", COLLECTOR.format(
            work=self.scratch / "collector/work", out=self.collected, port=self.port))
        self.host = Daemon(self.scratch / "host", HOST.format(
            work=self.scratch / "host/work", socket=self.socket, out=self.sent, port=self.port))
        self.addCleanup(self.collector.stop)
        self.addCleanup(self.host.stop)
        # A kiosk's copy, stripped as a package's is; each run imports the same menu
        # from a file of its own, so that each record names its run.
        self.fkmenu = self.scratch / "kiosk-menu"
        if subprocess.run(["strip", "-o", str(self.fkmenu), str(BINARY)],
                          capture_output=True, check=False).returncode != 0:
            shutil.copy2(BINARY, self.fkmenu)
        (self.scratch / "texts").mkdir()
        self.texts = []
        for run in range(RUNS):
            text = self.scratch / "texts" / ("menu-%04d.toml" % run)
            text.write_text('format = 1\ntitles = ["Kiosk", "", "", ""]\n\n[keys.F10]\n'
                            'description = "Log out"\nsteps = ["EXIT"]\n')
            self.texts.append(text)
        self.pids = self.scratch / "pids"

    def run_batch(self, first, last):
        done = subprocess.run(
            [UNSHARE, "--mount", "--propagation", "private", "sh", "-c", RUNNER, "runner",
             str(self.scratch), str(self.socket), str(self.fkmenu), str(self.pids),
             *[str(text) for text in self.texts[first:last]]],
            capture_output=True, text=True, check=False)
        errors = self.pids.with_name("pids.err")
        self.assertEqual(done.returncode, 0, done.stderr +
                         (errors.read_text() if errors.exists() else ""))

    def wait_for(self, path, count):
        fleet_hosts.wait_until(lambda: len(records(path)) >= count, 120,
                               "%d records in %s (%d there)" % (count, path,
                                                                len(records(path))))

    def outage(self, before, during, after, restart_host, lost=0):
        """Runs before records with the collector up, during with it stopped (the host
        daemon restarted then too, if asked), after with it up again; once all but lost
        of them are at the collector, returns the records each daemon wrote, by the
        text their run imported."""
        self.collector.start(lambda: listening(self.port))
        self.host.start(self.socket.exists)
        self.run_batch(0, before)
        self.wait_for(self.collected, before)

        self.collector.stop()
        stopped = time.monotonic()
        self.run_batch(before, before + during)
        self.wait_for(self.sent, before + during)
        if restart_host:
            # What waits is saved to the queue's files on the way down.
            self.host.stop()
            queued = list((self.scratch / "host/work").glob("fkmenu-forward*"))
            self.assertTrue(queued, "the host daemon kept no queue on disk")
            self.host.start(self.socket.exists)
        # The outage lasts the few seconds the scenario is about.
        time.sleep(max(0.0, OUTAGE_SECONDS - (time.monotonic() - stopped)))
        self.collector.start(lambda: listening(self.port))
        total = before + during + after
        self.run_batch(before + during, total)
        fleet_hosts.wait_until(
            lambda: len(self.missing(self.by_source(self.collected), total)) <= lost, 120,
            "all but %d of %d records at the collector" % (lost, total))

        sent = {source: copies[0] for source, copies in self.by_source(self.sent).items()}
        self.assertEqual(len(sent), total)
        return sent, self.by_source(self.collected)

    @staticmethod
    def by_source(path):
        kept = {}
        for record in records(path):
            kept.setdefault(record["fields"].get("source"), []).append(record)
        return kept

    def missing(self, collected, runs):
        return [text for text in map(str, self.texts[:runs]) if '"%s"' % text not in collected]

    def test_every_record_arrives_whole_through_a_collector_outage(self):
        sent, collected = self.outage(400, 300, RUNS - 700, restart_host=False)
        missing = self.missing(collected, RUNS)
        repeated = sum(len(copies) - 1 for copies in collected.values())
        print("%d runs, %d records at the host, %d at the collector (%d repeated), "
              "collector stopped %.0f s" % (RUNS, len(sent), sum(map(len, collected.values())),
                                            repeated, OUTAGE_SECONDS), file=sys.stderr)
        self.assertEqual(missing, [], "%d of %d records did not arrive" % (len(missing), RUNS))
        runs = dict(line.split(" ", 1) for line in self.pids.read_text().splitlines())
        self.assertEqual(len(runs), RUNS)
        for pid, text in runs.items():
            source = '"%s"' % text
            with self.subTest(source=source):
                for record in collected[source]:
                    # Field by field as the host daemon took it from the program...
                    self.assertEqual(record["fields"], sent[source]["fields"])
                    for header in ("facility", "severity", "hostname", "program", "pid",
                                   "event"):
                        self.assertEqual(record[header], sent[source][header], header)
                    # ...and as the run was.
                    self.assertEqual((record["facility"], record["program"], record["pid"],
                                      record["event"]), ("authpriv", "fkmenu", pid, "import"))
                    self.assertEqual(record["fields"]["executable"], '"%s"' % self.fkmenu)
                    self.assertEqual(record["fields"]["status"], "0")

    def test_a_host_restart_in_an_outage_keeps_the_queue(self):
        # rsyslogd's worker holds one record in its retry when it is stopped, and
        # that one can be lost (8.2302 loses it and sends the next twice); every
        # record the queue held comes back from its files.
        _, collected = self.outage(100, 200, 100, restart_host=True, lost=1)
        missing = self.missing(collected, 400)
        print("host daemon restarted in the outage: %d of 400 records missing" % len(missing),
              file=sys.stderr)
        self.assertLessEqual(len(missing), 1, missing)


if __name__ == "__main__":
    outcome = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
    if outcome.wasSuccessful() and outcome.skipped and outcome.testsRun <= len(outcome.skipped):
        sys.exit(77)
    sys.exit(0 if outcome.wasSuccessful() else 1)
