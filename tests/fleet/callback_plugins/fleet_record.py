# Records each host's result of each task, with the time from the task's start on
# that host to its result, and each host's totals, as JSON in $FLEET_RECORD.
import json
import os
import time

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = r"""
name: fleet_record
type: aggregate
short_description: each host's task results and times, as JSON
description:
  - Writes each host's result of each task, the seconds it took, and the totals of
    the play recap to the file named by FLEET_RECORD.
requirements:
  - the FLEET_RECORD environment variable
"""

KEPT = ("changed", "failed", "msg", "digest", "diff", "skipped", "warnings", "rc")


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "fleet_record"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super().__init__()
        self.tasks = []
        self.started = {}

    def v2_playbook_on_task_start(self, task, is_conditional):
        self.tasks.append(dict(name=task.get_name(), hosts={}))

    def v2_runner_on_start(self, host, task):
        self.started[host.get_name()] = time.monotonic()

    def _record(self, result, status):
        name = result._host.get_name()
        kept = {key: result._result[key] for key in KEPT if key in result._result}
        kept["status"] = status
        if name in self.started:
            kept["seconds"] = time.monotonic() - self.started.pop(name)
        self.tasks[-1]["hosts"][name] = kept

    def v2_runner_on_ok(self, result):
        self._record(result, "changed" if result._result.get("changed") else "ok")

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, "failed")

    def v2_runner_on_skipped(self, result):
        self._record(result, "skipped")

    def v2_runner_on_unreachable(self, result):
        self._record(result, "unreachable")

    def v2_playbook_on_stats(self, stats):
        totals = {host: stats.summarize(host) for host in sorted(stats.processed)}
        with open(os.environ["FLEET_RECORD"], "w") as out:
            json.dump(dict(tasks=self.tasks, totals=totals), out)
