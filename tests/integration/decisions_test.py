#!/usr/bin/env python3
"""The user's decisions about mail through qgctl while quillgated runs:
quillgated fetches corpus messages from Dovecot with a profile that
quarantines one of them and delivers the rest. Then

- `qgctl quarantine list` and `qgctl messages list` show the quarantined one;
- `qgctl quarantine apply KEY --verdict not-spam --subject-mark` and a check
  deliver it into IN with the "Not spam" marker on its Subject (the agent
  fetches the whole message first: only its header was staged);
- `qgctl history senders add|remove` change the known senders the running
  agent also writes; an address too long for an entry is refused;
- withholding an IN message asks for --yes before it deletes anything.

Usage: decisions_test.py --quillgated PATH --qgctl PATH --corpus DIR
"""
import argparse
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from classification_test import corpus_candidates, word_starts  # noqa: E402
from dovecot import DovecotServer, RawPop3  # noqa: E402
from harness import check, finish, protocol_types, run, wait_for  # noqa: E402
from local_agent import Agent, silent_dns_options  # noqa: E402

ADDRESS = "user@example.com"
USER, PASSWORD = "qg", "secret"
PROFILE = "Decide"
MAILBOX_SIZE = 6
PASS_END = 16


def qgctl(args, home, *words, status=0):
    result = run([args.qgctl, "--home", home] + list(words))
    check(result.returncode == status,
          "qgctl %s: status %d, want %d: %s" % (" ".join(words), result.returncode, status,
                                                result.stderr))
    return result


def json_lines(result):
    return [json.loads(line) for line in result.stdout.splitlines() if line.strip()]


def choose(candidates):
    """The mailbox and a Subject word that begins a word of one Subject only."""
    mailbox = candidates[:MAILBOX_SIZE]
    for index, (_, _, _, subject) in enumerate(mailbox):
        for word in word_starts(subject):
            if len(word) >= 6 and word.isalpha() and sum(
                    1 for m in mailbox if any(w.startswith(word) for w in word_starts(m[3]))) == 1:
                return mailbox, index, word
    return mailbox, None, None


def build_profile(args, home, expression):
    path = os.path.join(home, json.loads(qgctl(args, home, "profile", "reset", PROFILE).stdout)
                        ["file"])

    def field(number, kind, value):
        qgctl(args, home, "record", "set", path, str(number), kind, str(value))

    # Rule 0: a black Subject expression gives Spam, quarantined.
    field(0, "byte", 0)
    field(100, "byte", 6)
    field(200, "byte", 0)
    field(1000, "byte", 2)
    field(1000 + 70 + 3, "flag", 1)
    field(410, "byte", 0)  # the default: Not spam, delivered unmarked
    qgctl(args, home, "list", "add", "expressions", expression, "--field", "Subject", "--black")


def subject_marked(message, marker):
    lines = message.splitlines(keepends=True)
    for i, line in enumerate(lines):
        if line[:8].lower() == b"subject:":
            lines[i] = b"Subject: " + marker + line[8:]
            break
        if line in (b"\r\n", b"\n"):
            break
    return b"".join(lines)


def in_files(home):
    folder = os.path.join(home, "BOX_0001", "IN")
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def passes(home):
    return protocol_types(home).count(PASS_END)


def decide(args, home, mailbox, index, sent):
    quarantined = json_lines(qgctl(args, home, "quarantine", "list"))
    check(len(quarantined) == 1 and quarantined[0]["subject"] == mailbox[index][3]
          and quarantined[0]["verdict"] == "spam" and quarantined[0]["box"] == 1,
          "quarantine list: %r" % quarantined)
    rows = json_lines(qgctl(args, home, "messages", "list", "--state", "quarantined"))
    check([r["slot"] for r in rows] == [quarantined[0]["slot"]], "messages list: %r" % rows)
    delivered = len(in_files(home))
    check(delivered == MAILBOX_SIZE - 1, "%d IN files before the decision" % delivered)

    applied = json_lines(qgctl(args, home, "quarantine", "apply", str(quarantined[0]["key"]),
                               "--verdict", "not-spam", "--subject-mark"))
    check(applied and applied[0]["verdict"] == "not-spam", "quarantine apply: %r" % applied)
    qgctl(args, home, "quarantine", "apply", str(quarantined[0]["key"]), "--verdict", "spam",
          status=1)  # it waits for the agent now, not for another decision
    before = passes(home)
    qgctl(args, home, "check")
    check(wait_for(lambda: len(in_files(home)) == MAILBOX_SIZE and passes(home) > before, 60),
          "the released message should be delivered")
    want = subject_marked(sent[index], b"__Not spam")
    check(want in in_files(home).values(),
          "IN should hold the released message with the Not spam marker")
    check(json_lines(qgctl(args, home, "quarantine", "list")) == [], "nothing left to decide")
    check(json_lines(qgctl(args, home, "messages", "list", "--state", "quarantined")) == [],
          "no quarantined slot left")


def senders(args, home):
    qgctl(args, home, "history", "senders", "add", "Friend@Example.org")
    qgctl(args, home, "history", "senders", "add", "foe@example.net", "--black")
    qgctl(args, home, "history", "senders", "add", "FRIEND@example.org", status=1)
    qgctl(args, home, "history", "senders", "add", "a" * 50 + "@example.org", status=2)
    qgctl(args, home, "history", "senders", "remove", "friend@EXAMPLE.org")
    qgctl(args, home, "history", "senders", "remove", "friend@example.org", status=1)
    listed = [(a["colour"], a["address"])
              for a in json_lines(qgctl(args, home, "list", "dump", "addresses"))]
    check(listed == [("black", "foe@example.net")], "known senders: %r" % listed)


def withhold(args, home):
    rows = json_lines(qgctl(args, home, "messages", "list", "--box", "1", "--state", "in"))
    check(len(rows) == MAILBOX_SIZE, "IN rows: %r" % rows)
    slot = str(rows[0]["slot"])
    qgctl(args, home, "messages", "withhold", slot, "--box", "1", "--state", "in", status=1)
    check(os.path.exists(rows[0]["path"]), "nothing is deleted without --yes")
    qgctl(args, home, "messages", "withhold", slot, "--box", "1", "--state", "in", "--yes")
    check(not os.path.exists(rows[0]["path"]), "withheld with --yes: deleted")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillgated", required=True)
    parser.add_argument("--qgctl", required=True)
    parser.add_argument("--corpus", required=True)
    args, _ = parser.parse_known_args()
    mailbox, index, expression = choose(corpus_candidates(args.corpus))
    check(expression is not None, "the corpus should give a Subject word of its own")

    with tempfile.TemporaryDirectory() as root:
        messages = [data for _, data, _, _ in mailbox]
        with DovecotServer(os.path.join(root, "dovecot"), {USER: (PASSWORD, messages)},
                           apop=False) as server:
            session = RawPop3(server.port)
            session.login(USER, PASSWORD)
            sent = [session.retr(i + 1) for i in range(len(mailbox))]
            session.quit()
            home = os.path.join(root, "home")
            build_profile(args, home, expression)
            qgctl(args, home, "box", "add", ADDRESS, "--pop3", "127.0.0.1:%d" % server.port,
                  "--user", USER, "--password", PASSWORD, "--profile", PROFILE,
                  "--interval", "0", "--tls", "none")
            options = silent_dns_options()
            with Agent(args.quillgated, home, os.path.join(root, "agent.stderr"),
                       options) as agent:
                check(wait_for(lambda: passes(home) > 0, 60), "the first pass should end")
                decide(args, home, mailbox, index, sent)
                senders(args, home)
                withhold(args, home)
                check(agent.stop() == 0, "the agent should exit with status 0")
    return finish()


if __name__ == "__main__":
    sys.exit(main())
