#!/usr/bin/env python3
"""A new user's first run: scripts/start --demo with "--option=value" ports
(as a normal user when run as root), qgctl status while the demo runs and
after it ended, one stderr line for a refused local log-in, the README's
fetchmail example as written, and the message for a port that is taken.

Usage: first_run_test.py --quillgated PATH --qgctl PATH
"""
import argparse
import json
import os
import poplib
import re
import socket
import subprocess
import sys
import tempfile
import textwrap
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from harness import check, finish, run, wait_for  # noqa: E402
from local_agent import free_ports  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ARRIVED = "The sample mail has arrived in IN"
NOBODY = 65534


class Agent:
    """A command that starts the agent, with its stdout and stderr collected."""

    def __init__(self, command, env=None):
        self.out, self.err = [], []
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, env=env)
        self._readers = [threading.Thread(target=self._read, args=(stream, lines), daemon=True)
                         for stream, lines in ((self.process.stdout, self.out),
                                               (self.process.stderr, self.err))]
        for reader in self._readers:
            reader.start()

    @staticmethod
    def _read(stream, lines):
        for line in stream:
            lines.append(line.rstrip("\n"))

    def said(self, text, seconds=60.0):
        return wait_for(lambda: any(text in line for line in self.out), seconds)

    def stop(self):
        self.process.terminate()
        try:
            status = self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        for reader in self._readers:
            reader.join(timeout=5)
        return status


def readme_fetchmailrc(port, user, password):
    """The README's fetchmail example with this run's port and log-in."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"^- fetchmail .*?```\n(.*?)\n *```", text, re.S | re.M)
    if not check(block is not None, "the README has no fetchmail example"):
        return ""
    rc = textwrap.dedent(block.group(1)) + "\n"
    check("procmail" not in rc, "the README's fetchmail example needs procmail")
    return (rc.replace("port 1110", "port %d" % port)
            .replace('user "me"', 'user "%s"' % user)
            .replace('password "secret"', 'password "%s"' % password))


def status(qgctl, home):
    result = run([qgctl, "--home", home, "status", "--json"])
    check(result.returncode == 0, "qgctl status exited %d: %s" % (result.returncode, result.stderr))
    try:
        return json.loads(result.stdout)
    except ValueError:
        check(False, "qgctl status --json printed: %r" % result.stdout)
        return {"agent": {}, "boxes": []}


def as_user(command):
    """command run as nobody when this test runs as root: the quick start is
    meant for normal users (who get the unprivileged ports)."""
    if os.geteuid() != 0:
        return command
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + command


def demo_cases(args, work):
    home = os.path.join(work, "demo")
    os.mkdir(home)
    if os.geteuid() == 0:
        os.chown(home, NOBODY, NOBODY)
    pop3, smtp = free_ports(2)
    env = dict(os.environ, QG_QUILLGATED=os.path.abspath(args.quillgated), HOME=home)
    agent = Agent(as_user([os.path.join(ROOT, "scripts", "start"), "--demo", "--home", home,
                           "--pop3-port=%d" % pop3, "--smtp-port=%d" % smtp]), env)
    try:
        if not check(agent.said(ARRIVED), "the demo did not start through scripts/start: %s"
                     % "\n".join(agent.out + agent.err)):
            return
        check(any("--pop3-port=%d" % pop3 in line for line in agent.out)
              and not any("--pop3-port 1110" in line for line in agent.out),
              "scripts/start changed the ports given: %s" % agent.out[:1])

        now = status(args.qgctl, home)
        running = now["agent"]
        check(running.get("running") is True and running.get("pid") == agent.process.pid,
              "status of the running demo: %s (pid %d)" % (running, agent.process.pid))
        check(running.get("pop3Port") == pop3 and running.get("smtpPort") == smtp,
              "status ports: %s, want %d and %d" % (running, pop3, smtp))
        check(re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$", running.get("since", "")),
              "status since: %s" % running)
        boxes = now["boxes"]
        check(len(boxes) == 1 and boxes[0]["address"] == "demo@example.com"
              and boxes[0]["in"] == 3 and boxes[0]["out"] == 0,
              "status boxes of the demo: %s" % boxes)
        # The check is recorded when the fetcher lets go of the box, which may
        # come a little after the mail has arrived.
        wait_for(lambda: status(args.qgctl, home)["boxes"][0].get("lastCheck") is not None, 30)
        last = status(args.qgctl, home)["boxes"][0].get("lastCheck")
        check(isinstance(last, dict) and last.get("result") == "ok"
              and re.match(r"^\d{4}-\d\d-\d\dT", last.get("time", "")),
              "status of the demo box's last check: %s" % last)
        text = run([args.qgctl, "--home", home, "status"]).stdout
        check(text.startswith("agent: running") and "box 1 demo@example.com" in text,
              "qgctl status printed: %s" % text)

        # A refused log-in: one line on stderr, naming the user.
        client = poplib.POP3("127.0.0.1", pop3, timeout=30)
        client.user("demo")
        try:
            client.pass_("wrong")
            check(False, "a wrong password was taken")
        except poplib.error_proto:
            pass
        refused = [line for line in agent.err if "log-in refused" in line]
        check(wait_for(lambda: len([l for l in agent.err if "log-in refused" in l]) == 1, 10),
              "stderr after a refused log-in: %s" % agent.err)
        check(all("'demo'" in line for line in refused), "the refusal line: %s" % refused)

        # The README's fetchmail example, as written, with the demo's log-in.
        client_home = os.path.join(work, "client")
        os.makedirs(os.path.join(client_home, "Mail", "quillgate"))
        rc = os.path.join(client_home, ".fetchmailrc")
        with open(rc, "w") as f:
            f.write(readme_fetchmailrc(pop3, "demo", "demo"))
        os.chmod(rc, 0o600)
        fetched = subprocess.run(["fetchmail", "--nosyslog"], capture_output=True, text=True,
                                 timeout=120, env=dict(os.environ, HOME=client_home))
        check(fetched.returncode == 0, "fetchmail exited %d: %s %s"
              % (fetched.returncode, fetched.stdout, fetched.stderr))
        files = os.listdir(os.path.join(client_home, "Mail", "quillgate"))
        check(len(files) == 3, "the README's fetchmail example delivered %s" % files)
        for name in files:
            with open(os.path.join(client_home, "Mail", "quillgate", name), "rb") as f:
                check(b"\nSubject:" in f.read(), "%s is not a message" % name)
    finally:
        code = agent.stop()
    check(code == 0, "the demo ended with status %d: %s" % (code, agent.err))
    after = status(args.qgctl, home)
    check(after["agent"] == {"running": False}, "status after the end: %s" % after["agent"])


def taken_port_cases(args, work):
    """A port another program holds: one line that names the way out."""
    home = os.path.join(work, "taken")
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen(1)
    taken = holder.getsockname()[1]
    (smtp,) = free_ports(1)
    agent = Agent([args.quillgated, "--demo", "--home", home, "--pop3-port", str(taken),
                   "--smtp-port", str(smtp)])
    try:
        check(agent.said(ARRIVED), "the demo did not start beside a taken port: %s" % agent.err)
        lines = [line for line in agent.err if "cannot listen" in line]
        check(len(lines) == 1 and "127.0.0.1:%d" % taken in lines[0]
              and "--pop3-port" in lines[0] and "every 10 s" in lines[0],
              "the taken port was reported as: %s" % agent.err)
    finally:
        agent.stop()
        holder.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillgated", required=True)
    parser.add_argument("--qgctl", required=True)
    args, _ = parser.parse_known_args()
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)
        demo_cases(args, work)
        taken_port_cases(args, work)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
