#!/usr/bin/env python3
"""A 100,000-address list: import, classification and the agent's memory.

In one run on this machine:
- `qgctl list import` of a text file with --count addresses (one per line,
  with a display name) into an empty list: the time of that one process;
- `qgctl classify` over the corpus with every rule of the first built-in
  profile running (as bench/classify_compare.py sets it up), in a home with
  the list empty and in the same home with the imported list: the best of
  --rounds runs each and their ratio (the address rules look the sender up
  twice per message);
- quillgated started on each of the two homes (its box points at a closed
  loopback port): its resident memory (VmRSS) once its local servers are up
  and its workers have loaded the lists, and again after each of --changes
  `qgctl list add` + `qgctl check` while it runs (the analysis worker takes
  the changed list up at its next box).

Not part of CI. Run it from the top of a checkout after a release build:

    bench/address_list_scale.py [--build build/release] [--count 100000]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration", "lib"))
from classify_compare import best_time, corpus_files, quillgate_home  # noqa: E402
from local_agent import Agent, free_ports  # noqa: E402


def address_text(count):
    lines = ("Sender %d <user%d@host%d.example.org>\n" % (i, i, i % 977) for i in range(count))
    return "".join(lines)


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def agent_rss(quillgated, qgctl, home, root, changes):
    """The agent's VmRSS once loaded, then after each of changes additions to
    the address list (each followed by a check, so a box pass takes it up)."""
    (nowhere,) = free_ports(1)
    options = ["--dns-servers", "127.0.0.1:%d" % nowhere, "--dns-port", str(nowhere)]
    with Agent(quillgated, home, os.path.join(root, "agent.stderr"), options) as agent:
        time.sleep(3)  # the analysis worker loads its lists after the servers are up
        sizes = [resident_kib(agent.process.pid)]
        for i in range(changes):
            subprocess.run([qgctl, "--home", home, "list", "add", "addresses",
                            "added%d@example.net" % i], check=True, stdout=subprocess.DEVNULL)
            subprocess.run([qgctl, "--home", home, "check"], check=True, capture_output=True)
            time.sleep(3)
            sizes.append(resident_kib(agent.process.pid))
        return sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    parser.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "shared", "corpus"))
    parser.add_argument("--count", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--changes", type=int, default=3)
    args = parser.parse_args()
    qgctl = os.path.join(args.build, "src", "app", "qgctl")
    quillgated = os.path.join(args.build, "src", "app", "quillgated")
    files, _ = corpus_files(args.corpus)

    with tempfile.TemporaryDirectory() as root:
        empty = os.path.join(root, "empty")
        quillgate_home(qgctl, empty, True)
        subprocess.run([qgctl, "--home", empty, "box", "set", "1", "--host", "127.0.0.1", "--port", "1",
                        "--tls", "none"], check=True, capture_output=True)
        full = os.path.join(root, "full")
        shutil.copytree(empty, full)
        source = os.path.join(root, "addresses.txt")
        with open(source, "w") as f:
            f.write(address_text(args.count))

        start = time.perf_counter()
        subprocess.run([qgctl, "--home", full, "list", "import", source], check=True,
                       stdout=subprocess.DEVNULL)
        imported = time.perf_counter() - start
        list_size = os.path.getsize(os.path.join(full, "femail.dat"))
        print("import of %d addresses: %.2f s (femail.dat %.1f MiB)"
              % (args.count, imported, list_size / 2**20), flush=True)

        times = {}
        for name, home in (("empty list", empty), ("%d addresses" % args.count, full)):
            times[name] = best_time(args.rounds, [qgctl, "--home", home, "classify", "--box",
                                                  "1"] + files)
            print("classify %d messages, %s: %.3f s" % (len(files), name, times[name]),
                  flush=True)
        first, second = times.values()
        print("ratio classify with the list / with the empty list: %.2f" % (second / first))

        for name, home in (("empty list", empty), ("%d addresses" % args.count, full)):
            sizes = agent_rss(quillgated, qgctl, home, root, args.changes)
            print("quillgated resident memory, %s: %.1f MB; after each of %d additions "
                  "while it runs: %s MB" % (name, sizes[0] / 1024, args.changes,
                                            " ".join("%.1f" % (k / 1024) for k in sizes[1:])),
                  flush=True)


if __name__ == "__main__":
    main()
