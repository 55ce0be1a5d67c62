#!/usr/bin/env python3
"""Crash safety: quillgated killed with SIGKILL in the middle of its work,
then started again, against Dovecot holding mail of every road (marked and
delivered, delivered unmarked, withheld, quarantined).

- Each crash window in turn, reached deterministically through QG_CRASH_POINT
  (the agent kills itself between the two actions of a step): after the
  restart every message is in IN exactly once or withheld or quarantined, a
  marked message carries its marks once, and every quarantined slot has its
  zap.inf record (the only way out of quarantine is a release of that record).
- A box whose log-in fails, fetched before another: the other box's mail is
  analysed and delivered all the same.
- Random kills: a few hundred messages, the agent killed at random moments a
  bounded number of times and started again each time, until every message
  has its end; then the same checks, and every file of the home is readable.

Dovecot is asked afterwards whether anything was deleted.

Usage: crash_safety_test.py --quillgated PATH --qgctl PATH
"""
import argparse
import json
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from dovecot import DovecotServer  # noqa: E402
from box_files import check_nothing_deleted, staged_slots  # noqa: E402
from harness import check, finish, run, scratch_folder, wait_for  # noqa: E402
from local_agent import free_ports  # noqa: E402

ADDRESS = "user@example.com"
USER, PASSWORD = "qg", "secret"
PROFILE = "Crash"
STAGING_LINE = 50
FRIEND, SPAMMER, OTHER = "friend@example.org", "spammer@example.net", "other@example.com"
EXPRESSION = "QUARANTINEME"
# (rule type, mode, options block offset, option fields set), as the
# classification test builds them.
RULES = [
    (0, 0, 50, (4, 5)),  # white address: Not spam, Subject marked, X-QG line
    (4, 2, 70, ()),      # black address: Spam, withheld
    (6, 2, 70, (3,)),    # black Subject expression: Spam, quarantined
]
CRASH_POINTS = ["header-recorded", "history-record-written", "delivery-copied",
                "delivery-finished", "marked-copy-placed", "quarantine-recorded"]
HISTORY_RECORD = 374


def message(i, road):
    sender = {"marked": FRIEND, "withheld": SPAMMER}.get(road, OTHER)
    subject = "%s %d" % (EXPRESSION if road == "quarantined" else "Note", i)
    # A Date of its own gives each message a history record of its own.
    date = "Mon, 2 Dec 2024 %02d:%02d:00 +0000" % (i // 60 % 24, i % 60)
    return ("From: <%s>\r\nTo: <%s>\r\nSubject: %s\r\nDate: %s\r\n"
            "Message-ID: <%d.%s@example.org>\r\n\r\n"
            "Body of message %d of road %s.\r\n" % (sender, ADDRESS, subject, date, i, road, i,
                                                     road)).encode()


def mailbox(count):
    roads = ["marked", "delivered", "withheld", "quarantined"]
    plan = [roads[i % len(roads)] for i in range(count)]
    return plan, [message(i, road) for i, road in enumerate(plan)]


def qgctl(args, home, *words):
    result = run([args.qgctl, "--home", home] + list(words))
    check(result.returncode == 0, "qgctl %s: %s" % (" ".join(words), result.stderr))
    return result.stdout


def make_home(args, home, port, refusing_port=None):
    path = os.path.join(home, json.loads(qgctl(args, home, "profile", "reset", PROFILE))["file"])
    for slot, (rule_type, mode, block, options) in enumerate(RULES):
        qgctl(args, home, "record", "set", path, str(slot), "byte", str(slot))
        qgctl(args, home, "record", "set", path, str(100 + slot), "byte", str(rule_type))
        qgctl(args, home, "record", "set", path, str(200 + slot), "byte", str(slot))
        base = 1000 + 100 * slot
        qgctl(args, home, "record", "set", path, str(base), "byte", str(mode))
        for offset in options:
            qgctl(args, home, "record", "set", path, str(base + block + offset), "flag", "1")
    qgctl(args, home, "record", "set", path, "410", "byte", "0")  # default: Not spam
    qgctl(args, home, "list", "add", "addresses", FRIEND)
    qgctl(args, home, "list", "add", "addresses", SPAMMER, "--black")
    qgctl(args, home, "list", "add", "expressions", EXPRESSION, "--field", "Subject", "--black")
    if refusing_port:
        qgctl(args, home, "box", "add", "first@example.com", "--pop3",
              "127.0.0.1:%d" % refusing_port, "--user", USER, "--password", PASSWORD,
              "--profile", PROFILE, "--interval", "0", "--tls", "none")
    qgctl(args, home, "box", "add", ADDRESS, "--pop3", "127.0.0.1:%d" % port, "--user", USER,
          "--password", PASSWORD, "--profile", PROFILE, "--interval", "0", "--tls", "none")


class Agent:
    """quillgated for home, optionally told to kill itself at a crash point."""

    def __init__(self, args, home, crash_point=None):
        env = dict(os.environ)
        env.pop("QG_CRASH_POINT", None)
        if crash_point:
            env["QG_CRASH_POINT"] = crash_point
        pop3, smtp, dns = free_ports(3)
        self.pop3 = pop3
        # The mail-exchange lookups of the own address go nowhere.
        self.process = subprocess.Popen(
            [args.quillgated, "--home", home, "--pop3-port", str(pop3), "--smtp-port", str(smtp),
             "--dns-servers", "127.0.0.1:%d" % dns, "--dns-port", str(dns)],
            env=env, stderr=subprocess.DEVNULL)

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def started(self):
        """Whether the agent's local POP3 server takes connections."""
        try:
            with socket.create_connection(("127.0.0.1", self.pop3), timeout=1):
                return True
        except OSError:
            return False

    def stop(self):
        # Mail may all have settled before this agent got going: a SIGTERM
        # that comes before it has installed its handlers ends it by the
        # default action instead of the orderly exit looked for.
        wait_for(lambda: self.process.poll() is not None or self.started(), 30)
        if self.process.poll() is None:
            self.process.terminate()
            try:
                return self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.kill()
        return self.process.wait()


def folder(home, name, box=1):
    path = os.path.join(home, "BOX_%04d" % box, name)
    files = []
    for entry in sorted(os.listdir(path)):
        with open(os.path.join(path, entry), "rb") as f:
            files.append(f.read())
    return files


def zap_keys(home):
    """The slot numbers of the zap.inf records (key, verdict, size, two stamps,
    a flag byte, then four zero-ended texts)."""
    try:
        with open(os.path.join(home, "zap.inf"), "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    keys, at = [], 0
    while at + 29 <= len(data):
        keys.append(int.from_bytes(data[at:at + 4], "little") & 0xFFFF)
        at += 29
        for _ in range(4):
            end = data.find(b"\0", at)
            if end < 0:
                return keys
            at = end + 1
    return keys


def settled(home, plan):
    """Every message has reached its end: delivered ones in IN, the others
    finished or quarantined, and no slot waits for anything."""
    slots = staged_slots(home)
    states = [state for state, _ in slots.values()]
    delivered = sum(1 for road in plan if road in ("marked", "delivered"))
    return (len(slots) == len(plan) and all(s in ("hd~", "hdz") for s in states)
            and len(os.listdir(os.path.join(home, "BOX_0001", "IN"))) >= delivered)


def history_keys(home):
    """(date, sender) of every counted record of the history files."""
    keys = []
    for name in sorted(os.listdir(home)):
        if not name.endswith(".hst"):
            continue
        with open(os.path.join(home, name), "rb") as f:
            data = f.read()
        count = min(int.from_bytes(data[:4], "little"), max(len(data) - 4, 0) // HISTORY_RECORD)
        for k in range(count):
            record = data[4 + k * HISTORY_RECORD:4 + (k + 1) * HISTORY_RECORD]
            keys.append((int.from_bytes(record[:8], "little", signed=True),
                         record[149:224].split(b"\0")[0]))
    return keys


def check_outcome(label, home, plan, messages):
    want_in = sorted(m.replace(b"Subject: Note", b"Subject: __Not spam Note")
                     .replace(b"\r\n\r\n", b"\r\nX-QG: Not spam\r\n\r\n", 1)
                     if road == "marked" else m
                     for road, m in zip(plan, messages) if road in ("marked", "delivered"))
    got_in = sorted(folder(home, "IN"))
    check(got_in == want_in,
          "%s: IN should hold each delivered message once with one set of marks "
          "(%d files, want %d; marks twice in %d)" % (
              label, len(got_in), len(want_in),
              sum(1 for m in got_in if m.count(b"X-QG:") > 1 or b"__Not spam __Not" in m)))
    slots = staged_slots(home)
    quarantined = sorted(n for n, (state, _) in slots.items() if state == "hdz")
    check(len(quarantined) == plan.count("quarantined"),
          "%s: %d quarantined slots, want %d" % (label, len(quarantined),
                                                 plan.count("quarantined")))
    keys = zap_keys(home)
    check(all(keys.count(n) == 1 for n in quarantined),
          "%s: every quarantined slot should have one zap.inf record: %s / %s"
          % (label, quarantined, keys))
    withheld = sum(1 for state, data in slots.values() if state == "hd~"
                   and SPAMMER.encode() in data)
    check(withheld == plan.count("withheld"),
          "%s: %d withheld, want %d" % (label, withheld, plan.count("withheld")))
    records = history_keys(home)
    check(len(records) == len(plan) and len(set(records)) == len(records),
          "%s: the history should hold one record per message: %d records, %d distinct, "
          "%d messages" % (label, len(records), len(set(records)), len(plan)))
    for root, _, names in os.walk(home):
        for name in names:
            with open(os.path.join(root, name), "rb") as f:
                f.read()
    tmp = os.path.join(home, "BOX_0001", "TMP")
    leftovers = [n for n in os.listdir(tmp) if n.endswith(".dlv") or n.endswith(".hd")]
    check(not leftovers, "%s: nothing should be left on its way: %s" % (label, leftovers))


class RefusingServer:
    """A POP3 server on a free loopback port that refuses every password."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.sessions = 0
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                peer, _ = self.listener.accept()
            except OSError:
                return
            self.sessions += 1
            with peer:
                peer.settimeout(10)
                try:
                    peer.sendall(b"+OK ready\r\n")
                    reader = peer.makefile("rb")
                    for line in reader:
                        if line.upper().startswith(b"QUIT"):
                            peer.sendall(b"+OK\r\n")
                            break
                        peer.sendall(b"-ERR wrong password\r\n" if line.upper().startswith(b"PASS")
                                     else b"+OK\r\n")
                except OSError:
                    pass

    def close(self):
        self.listener.close()


def a_failing_box_first(args, root):
    """Box 1's server refuses the password; box 2's mail is still analysed
    and delivered in the same pass."""
    refusing = RefusingServer()
    plan, messages = ["delivered"], [message(0, "delivered")]
    try:
        with DovecotServer(os.path.join(root, "failing", "dovecot"),
                           {USER: (PASSWORD, messages)}, apop=False) as server:
            home = os.path.join(root, "failing", "home")
            make_home(args, home, server.port, refusing.port)
            agent = Agent(args, home)
            try:
                check(wait_for(lambda: len(folder(home, "IN", 2)) == 1, 60),
                      "box 2's message should be analysed and delivered while box 1 fails")
            finally:
                agent.stop()
            check(folder(home, "IN", 2) == messages, "box 2's IN: %r" % folder(home, "IN", 2))
            check(refusing.sessions == 3, "box 1 tried three times, %d" % refusing.sessions)
    finally:
        refusing.close()


def crash_windows(args, root):
    plan, messages = mailbox(8)
    for point in CRASH_POINTS:
        base = os.path.join(root, point)
        with DovecotServer(os.path.join(base, "dovecot"), {USER: (PASSWORD, messages)},
                           apop=False) as server:
            home = os.path.join(base, "home")
            make_home(args, home, server.port)
            agent = Agent(args, home, point)
            try:
                status = agent.process.wait(timeout=120)
            except subprocess.TimeoutExpired:
                status = None
                agent.kill()
            check(status == -signal.SIGKILL,
                  "%s: the agent should kill itself there, got %r" % (point, status))
            agent = Agent(args, home)
            try:
                check(wait_for(lambda: settled(home, plan), 120),
                      "%s: every message should reach its end after the restart" % point)
            finally:
                status = agent.stop()
            check(status == 0, "%s: the agent should exit with 0, got %r" % (point, status))
            check_outcome(point, home, plan, messages)
            check_nothing_deleted(server, USER, PASSWORD, len(messages))


def random_kills(args, root, count=240, kills=8, seed=None):
    seed = seed if seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("random kills: seed %d" % seed)
    plan, messages = mailbox(count)
    with DovecotServer(os.path.join(root, "random", "dovecot"), {USER: (PASSWORD, messages)},
                       apop=False) as server:
        home = os.path.join(root, "random", "home")
        make_home(args, home, server.port)
        begun = time.monotonic()
        for k in range(kills):
            agent = Agent(args, home)
            time.sleep(rng.uniform(0.3, 2.5))
            agent.kill()
        agent = Agent(args, home)
        try:
            check(wait_for(lambda: settled(home, plan), 240),
                  "every message should reach its end after %d kills" % kills)
        finally:
            status = agent.stop()
        print("%d messages, %d kills: %.1f s" % (count, kills, time.monotonic() - begun))
        check(status == 0, "the agent should exit with 0 after the kills, got %r" % status)
        check_outcome("random kills (seed %d)" % seed, home, plan, messages)
        check_nothing_deleted(server, USER, PASSWORD, len(messages))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillgated", required=True)
    parser.add_argument("--qgctl", required=True)
    parser.add_argument("--seed", type=int)
    args, _ = parser.parse_known_args()
    with tempfile.TemporaryDirectory(dir=scratch_folder()) as root:
        a_failing_box_first(args, root)
        crash_windows(args, root)
        random_kills(args, root, seed=args.seed)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
