#!/usr/bin/env python3
"""What an idle agent costs: CPU time and wake-ups of quillgated with nothing to do.

Ten boxes, each polled every minute, on a loopback Dovecot whose accounts stay
empty. After a warm-up (every box checked once, then a pause) the script
watches the process for a minute: the CPU time from /proc/PID/stat (utime +
stime) over the wall time, as a share of one core, and the voluntary context
switches of each thread (/proc/PID/task/*/status): a thread that sleeps in
short steps shows as many switches; one that sleeps until its work is due
shows a few per poll.

With --baseline-build DIR a second agent built from another checkout (main,
say) runs beside the first over the same minute, against its own ten
accounts, so that both figures and their ratio come from one run on the same
load.

Not part of CI. Run it from the top of a checkout after a release build:

    cmake --preset release && cmake --build --preset release
    bench/idle_cost.py [--build build/release] [--baseline-build DIR] [--seconds 60]

It needs dovecot-pop3d (scripts/install-deps installs it).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration", "lib"))
from dovecot import DovecotServer  # noqa: E402
from harness import protocol_types, wait_for  # noqa: E402
from local_agent import Agent, free_ports  # noqa: E402

BOXES = 10
PASSWORD = "secret"
PASS_END = 16
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        # The command name may hold blanks: fields are counted after its ")".
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def thread_switches(pid):
    """Thread name -> voluntary context switches, summed over threads of one name."""
    counts = {}
    task = "/proc/%d/task" % pid
    for tid in os.listdir(task):
        try:
            with open(os.path.join(task, tid, "status")) as f:
                status = dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
        except FileNotFoundError:
            continue
        name = status["Name"].strip()
        counts[name] = counts.get(name, 0) + int(status["voluntary_ctxt_switches"])
    return counts


def make_home(qgctl, home, server, users):
    for user in users:
        subprocess.run([qgctl, "--home", home, "box", "add", "%s@example.com" % user, "--pop3",
                        "127.0.0.1:%d" % server.port, "--user", user, "--password", PASSWORD,
                        "--interval", "1", "--tls", "none"], check=True, capture_output=True)


class Watched:
    """One agent: its home, its process and the figures at the window's start."""

    def __init__(self, label, build, root, server, users):
        self.label = label
        self.home = os.path.join(root, "home-" + label)
        qgctl = os.path.join(build, "src", "app", "qgctl")
        make_home(qgctl, self.home, server, users)
        (nowhere,) = free_ports(1)
        self.agent = Agent(os.path.join(build, "src", "app", "quillgated"), self.home,
                           os.path.join(root, label + ".stderr"),
                           ["--dns-servers", "127.0.0.1:%d" % nowhere, "--dns-port", str(nowhere)])

    def start_window(self):
        self.ticks = cpu_ticks(self.agent.process.pid)
        self.switches = thread_switches(self.agent.process.pid)
        self.passes = protocol_types(self.home).count(PASS_END)

    def end_window(self, seconds):
        pid = self.agent.process.pid
        self.share = 100.0 * (cpu_ticks(pid) - self.ticks) / TICKS / seconds
        after = thread_switches(pid)
        self.per_thread = {name: after[name] - self.switches.get(name, 0) for name in after}
        self.passes = protocol_types(self.home).count(PASS_END) - self.passes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    parser.add_argument("--baseline-build", help="a second build to measure beside the first")
    parser.add_argument("--seconds", type=float, default=60.0, help="length of the window")
    parser.add_argument("--warm-up", type=float, default=10.0,
                        help="seconds after every box's first check before the window")
    args = parser.parse_args()

    builds = [("this", args.build)]
    if args.baseline_build:
        builds.append(("baseline", args.baseline_build))
    users = {label: ["%s%d" % (label, i) for i in range(BOXES)] for label, _ in builds}
    accounts = {user: (PASSWORD, []) for names in users.values() for user in names}
    with tempfile.TemporaryDirectory() as root:
        with DovecotServer(os.path.join(root, "dovecot"), accounts, apop=False) as server:
            watched = [Watched(label, build, root, server, users[label]) for label, build in builds]
            try:
                for w in watched:
                    w.agent.__enter__()
                for w in watched:
                    if not wait_for(lambda: PASS_END in protocol_types(w.home), 120, 0.1):
                        raise RuntimeError("%s: the first pass did not end" % w.label)
                time.sleep(args.warm_up)
                for w in watched:
                    w.start_window()
                began = time.monotonic()
                time.sleep(args.seconds)
                took = time.monotonic() - began
                for w in watched:
                    w.end_window(took)
            finally:
                for w in watched:
                    w.agent.stop()

    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    print("Idle agent, %d boxes polled every minute, %.0f s window (load average %s):"
          % (BOXES, took, " ".join(load)))
    names = sorted({name for w in watched for name in w.per_thread})
    print("  %-16s" % "" + "".join("%12s" % w.label for w in watched))
    print("  %-16s" % "% of one core" + "".join("%12.3f" % w.share for w in watched))
    print("  %-16s" % "passes ended" + "".join("%12d" % w.passes for w in watched))
    print("  voluntary context switches per thread:")
    for name in names:
        print("  %-16s" % name + "".join("%12d" % w.per_thread.get(name, 0) for w in watched))
    print("  %-16s" % "all threads"
          + "".join("%12d" % sum(w.per_thread.values()) for w in watched))
    if len(watched) == 2 and watched[0].share > 0:
        print("  CPU ratio baseline / this: %.1f" % (watched[1].share / watched[0].share))
    elif len(watched) == 2:
        print("  CPU ratio baseline / this: this used less than one clock tick")


if __name__ == "__main__":
    main()
