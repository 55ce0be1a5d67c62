#!/usr/bin/env python3
"""Known senders changed through qgctl while quillgated runs are taken up by
the very next classification, also when the change keeps "femail.dat" at the
same size (each entry is 80 bytes: one removed and one added, as in moving a
sender from black to white, leave the size as it was). A rewrite within one
timestamp tick is shown in the unit tests (RefreshAddresses).

One sender; its mail is added to the upstream Dovecot box one message per
round, each followed by `qgctl check`:
1. the sender black-listed (`qgctl list add`): the message is withheld;
2. removed and added back white: the next one is delivered, marked;
3. removed and imported back black (`qgctl list import --black`): withheld.

Usage: address_list_change_test.py --quillgated PATH --qgctl PATH --corpus DIR
"""
import argparse
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from classification_test import (ADDRESS, PASSWORD, PROFILE, USER, build_profile,  # noqa: E402
                                 corpus_candidates, folder_files, pass_count)
from box_files import staged_slots  # noqa: E402
from dovecot import DovecotServer  # noqa: E402
from harness import check, finish, run, wait_for  # noqa: E402
from local_agent import Agent, silent_dns_options  # noqa: E402

# Entries that never match the corpus sender, so that only its own entry decides.
LISTS = {"white": "nobody@example.invalid", "domain": "example.invalid",
         "expression": "QQZZQQZZ"}


def qgctl(args, home, *words):
    result = run([args.qgctl, "--home", home] + list(words))
    check(result.returncode == 0, "qgctl %s: %s" % (" ".join(words), result.stderr))
    return result.stdout


def listed(args, home):
    return [(a["colour"], a["address"].lower())
            for a in (json.loads(line) for line in
                      qgctl(args, home, "list", "dump", "addresses").splitlines() if line.strip())]


def replace_sender(args, home, sender, how):
    """Takes the sender's entry out and puts it back with `how`; the file
    keeps its size."""
    path = os.path.join(home, "femail.dat")
    size = os.path.getsize(path)
    position = [address for _, address in listed(args, home)].index(sender)
    qgctl(args, home, "list", "remove", "addresses", str(position))
    how()
    check(os.path.getsize(path) == size, "femail.dat should keep its size")


def round_trip(args, server, home, message, number):
    """Puts one more message upstream, waits until the pass that takes it has
    finished its slot, and returns the IN files it became."""
    mark = b"X-Round: %d" % number
    before = pass_count(home)
    server.add_message(USER, mark + b"\n" + message)
    qgctl(args, home, "check")
    check(wait_for(lambda: pass_count(home) > before and any(
        state == "hd~" and mark in data for state, data in staged_slots(home).values()), 60),
          "round %d: a pass should take the new message and finish with it" % number)
    return [data for data in folder_files(home, "IN") if mark in data]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillgated", required=True)
    parser.add_argument("--qgctl", required=True)
    parser.add_argument("--corpus", required=True)
    args, _ = parser.parse_known_args()
    _, message, sender, _ = corpus_candidates(args.corpus)[0]
    lists = dict(LISTS, black=sender)

    with tempfile.TemporaryDirectory() as root:
        with DovecotServer(os.path.join(root, "dovecot"), {USER: (PASSWORD, [])},
                           apop=False) as server:
            home = os.path.join(root, "home")
            build_profile(args, home, lists)
            qgctl(args, home, "box", "add", ADDRESS, "--pop3", "127.0.0.1:%d" % server.port,
                  "--user", USER, "--password", PASSWORD, "--profile", PROFILE,
                  "--interval", "0", "--tls", "none")
            options = silent_dns_options()
            with Agent(args.quillgated, home, os.path.join(root, "agent.stderr"),
                       options) as agent:
                check(wait_for(lambda: pass_count(home) > 0, 60), "the first pass should end")
                check(round_trip(args, server, home, message, 1) == [],
                      "black-listed: the first message is withheld")

                replace_sender(args, home, sender,
                               lambda: qgctl(args, home, "list", "add", "addresses", sender))
                delivered = round_trip(args, server, home, message, 2)
                check(len(delivered) == 1 and b"__Not spam" in delivered[0],
                      "white-listed at once: the second message is delivered, marked")

                source = os.path.join(root, "senders.txt")
                with open(source, "w") as f:
                    f.write("%s\n" % sender)
                replace_sender(args, home, sender, lambda: qgctl(
                    args, home, "list", "import", "--black", source))
                check(round_trip(args, server, home, message, 3) == [],
                      "black again through an import: the third message is withheld")
                check(("black", sender) in listed(args, home), "the import listed the sender")
                check(agent.stop() == 0, "the agent should exit with status 0")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
