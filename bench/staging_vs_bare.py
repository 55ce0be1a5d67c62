#!/usr/bin/env python3
"""Staging 1,000 headers from a real POP3 server, against a bare client.

Dovecot on a loopback port holds 1,000 messages (corpus messages, cycled) in
a maildir. Quillgate's side is one staging run of the mail fetcher
(tests/integration/fetch_driver without --deliver: log-in, STAT, LIST of each
message, TOP n 0 of each into its staging file with the record line, history
event 0, rename to ".hd"), clocked as a whole process, start-up included,
until it has ended the box with every header staged. The bare side is a
small poplib client inside this script: log-in, then for each message LIST n,
TOP n 0 and a write of the header to a file of its own, then QUIT; without
--fsync the bare client does not flush its files (nor does the fetcher flush
the staging files), with it each file is flushed (os.fsync) before it is
closed. Both write into fresh folders of the same file system. The runs
alternate; the medians are compared and the ratio fetcher / bare printed
(goal: 2 or less).

Not part of CI. Run it from the top of a checkout after a release build:

    cmake --preset release && cmake --build --preset release
    bench/staging_vs_bare.py [--build build/release] [--runs 3] [--memory] [--fsync]

--memory puts both folders on /dev/shm instead of the system's temporary
folder. Needs dovecot-pop3d (scripts/install-deps).
"""
import argparse
import glob
import os
import poplib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration", "lib"))
from dovecot import DovecotServer  # noqa: E402
from box_files import staged_slots  # noqa: E402

USER, PASSWORD = "qg", "secret"
# Some corpus headers hold lines longer than poplib's default limit.
poplib._MAXLINE = 1 << 20
MESSAGES = 1000
CPU_SECONDS = []  # the fetcher's own processor time per run


def corpus_messages(corpus, count):
    files = sorted(glob.glob(os.path.join(corpus, "*.eml")))
    if not files:
        raise RuntimeError("no *.eml in %s" % corpus)
    messages = []
    for i in range(count):
        with open(files[i % len(files)], "rb") as f:
            # A line of its own keeps cycled copies apart for the fetcher's matching.
            messages.append(b"X-Bench-Copy: %d\r\n" % i + f.read())
    return messages


def bare_client(port, folder, fsync):
    """Seconds for log-in, LIST + TOP n 0 + write of every header, QUIT."""
    begun = time.monotonic()
    session = poplib.POP3("127.0.0.1", port)
    session.user(USER)
    session.pass_(PASSWORD)
    count = session.stat()[0]
    for n in range(1, count + 1):
        session.list(n)
        _, lines, _ = session.top(n, 0)
        with open(os.path.join(folder, "%d.hd" % n), "wb") as f:
            f.write(b"\r\n".join(lines) + b"\r\n")
            if fsync:
                f.flush()
                os.fsync(f.fileno())
    session.quit()
    return time.monotonic() - begun, count


def fetcher_run(qgctl, driver, home, port):
    """Seconds of one fetch_driver run that stages every header of a new box."""
    subprocess.run([qgctl, "--home", home, "box", "add", "qg@example.com",
                    "--pop3", "127.0.0.1:%d" % port, "--user", USER, "--password", PASSWORD,
                    "--tls", "none"], check=True, capture_output=True)
    cpu = resource.getrusage(resource.RUSAGE_CHILDREN)
    begun = time.monotonic()
    result = subprocess.run([driver, home], capture_output=True, text=True)
    seconds = time.monotonic() - begun
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    CPU_SECONDS.append(after.ru_utime + after.ru_stime - cpu.ru_utime - cpu.ru_stime)
    if result.returncode != 0:
        raise RuntimeError("fetch_driver: %s %s" % (result.stdout, result.stderr))
    staged = len(staged_slots(home))
    if staged != MESSAGES:
        raise RuntimeError("%d of %d headers staged" % (staged, MESSAGES))
    return seconds


def find_program(build, name):
    for path in glob.glob(os.path.join(build, "**", name), recursive=True):
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    raise RuntimeError("%s not found under %s: build the release preset" % (name, build))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "shared", "corpus"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--memory", action="store_true", help="folders on /dev/shm")
    parser.add_argument("--fsync", action="store_true", help="the bare client flushes each file")
    args = parser.parse_args()

    qgctl = find_program(args.build, "qgctl")
    driver = find_program(args.build, "fetch_driver")
    under = "/dev/shm" if args.memory else tempfile.gettempdir()
    root = tempfile.mkdtemp(prefix="staging-bench.", dir=under)
    os.chmod(root, 0o755)  # Dovecot's own users read its folders when run as root
    try:
        messages = corpus_messages(args.corpus, MESSAGES)
        with DovecotServer(os.path.join(root, "dovecot"), {USER: (PASSWORD, messages)},
                           apop=False) as server:
            # One untimed pass of each lets Dovecot build its index first.
            warm = os.path.join(root, "warm")
            os.mkdir(warm)
            bare_client(server.port, warm, False)
            fetcher, bare = [], []
            for run in range(args.runs):
                folder = os.path.join(root, "bare%d" % run)
                os.mkdir(folder)
                seconds, count = bare_client(server.port, folder, args.fsync)
                if count != MESSAGES:
                    raise RuntimeError("the server holds %d messages" % count)
                bare.append(seconds)
                home = os.path.join(root, "home%d" % run)
                fetcher.append(fetcher_run(qgctl, driver, home, server.port))
        f, b = statistics.median(fetcher), statistics.median(bare)
        print("Staging %d headers from Dovecot on loopback (%s), median of %d runs:"
              % (MESSAGES, "/dev/shm" if args.memory else under, args.runs))
        print("  %-47s  %7.3f s  %.3f ms/message" % ("fetcher (fetch_driver, process start included)",
                                                  f, 1000 * f / MESSAGES))
        bare_label = "bare poplib LIST + TOP + write" + (" + fsync" if args.fsync else " (no fsync)")
        print("  %-47s  %7.3f s  %.3f ms/message" % (bare_label, b, 1000 * b / MESSAGES))
        print("  %-47s  %7.3f s" % ("fetcher's processor time (user + system)",
                                    statistics.median(CPU_SECONDS)))
        print("  fetcher / bare  %.2f" % (f / b))
        print("  runs: fetcher %s, bare %s" % (" ".join("%.3f" % s for s in fetcher),
                                              " ".join("%.3f" % s for s in bare)))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
