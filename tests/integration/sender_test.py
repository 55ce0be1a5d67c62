#!/usr/bin/env python3
"""Outgoing mail leaves: messages queued through the local SMTP server of a
running quillgated (smtplib and swaks as the mail clients) reach the box's
outgoing-mail server, an aiosmtpd server started by the test on loopback
with STARTTLS or implicit TLS (the test CA) and AUTH PLAIN or LOGIN. The
envelope and the bytes it receives are compared with what the client sent;
refusals (4xx, 5xx, a dropped connection, SIZE), files that are no message
and servers that cannot be trusted are checked for where each message ends
up: still in OUT, in OUT/sent, or in OUT/failed with a notice in IN.

Usage: sender_test.py --quillgated PATH --qgctl PATH
"""
import argparse
import glob
import json
import os
import re
import smtplib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from harness import check, finish, protocol_types, run, scratch_folder, wait_for  # noqa: E402
from local_agent import Agent  # noqa: E402
from smtp_server import SmtpServer  # noqa: E402
from test_pki import TestPki  # noqa: E402

ADDRESS = "ann@example.org"
USER = "ann"
PASSWORD = "s3cret"
SENT, DEFERRED, FAILED = 22, 23, 24


def message(subject, body=b"Hello.\r\n", extra=b""):
    """A message as a mail client composes it: CR LF lines, ending with one."""
    return (b"From: Ann <ann@example.org>\r\nTo: Bob <bob@example.net>\r\nSubject: " +
            subject.encode() + b"\r\n" + extra + b"\r\n" + body)


class Home:
    def __init__(self, root, name, qgctl):
        self.path = os.path.join(root, name)
        os.makedirs(self.path)
        self.qgctl = qgctl
        self.box = os.path.join(self.path, "BOX_0001")

    def add_box(self, *smtp_options, stdin=None):
        result = subprocess.run(
            [self.qgctl, "--home", self.path, "box", "add", ADDRESS, "--pop3", "127.0.0.1:1",
             "--user", USER, "--password", PASSWORD, "--tls", "none"] + list(smtp_options),
            input=stdin, capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise RuntimeError("qgctl box add: %r" % result.stderr)

    def files(self, folder):
        return sorted(glob.glob(os.path.join(self.box, folder, "*.msg")))

    def box_list(self):
        result = run([self.qgctl, "--home", self.path, "box", "list"])
        return json.loads(result.stdout.splitlines()[0])

    def notices(self):
        texts = []
        for path in self.files("IN"):
            with open(path, "rb") as f:
                texts.append(f.read())
        return texts


def send(port, recipients, data, sender=ADDRESS):
    with smtplib.SMTP("127.0.0.1", port, timeout=30) as client:
        client.sendmail(sender, recipients, data)


def check_exact_delivery(root, args, pki):
    """STARTTLS and AUTH PLAIN; smtplib and swaks; several recipients, dots
    at line starts, 8-bit bytes and a last line without text: the server
    receives exactly what the clients sent, once each."""
    home = Home(root, "exact", args.qgctl)
    env = dict(os.environ, SSL_CERT_FILE=pki.ca)
    with SmtpServer(tls="starttls", cert=pki.good, users={USER: PASSWORD}) as server:
        home.add_box("--smtp", "localhost:%d" % server.port)
        with Agent(args.quillgated, home.path, os.path.join(root, "exact.stderr"),
                   env=env) as agent:
            first = message("Dots", b".leading dot\r\n..two dots\r\n.\r\nend\r\n")
            second = message("Eight bit", "Gr\u00fc\u00dfe \u2013 \u043f\u0440\u0438\u0432\u0435\u0442\r\n\r\n".encode(),
                             b"Content-Type: text/plain; charset=utf-8\r\n")
            send(agent.smtp_port, ["bob@example.net", "carol@example.com", "Dan@Example.COM"], first)
            send(agent.smtp_port, ["bob@example.net"], second)
            body = os.path.join(root, "swaks.eml")
            # swaks ends the data with CR LF "." CR LF whatever the file's end.
            third = message("Swaks", b"sent by swaks\r\n. dot space\r\n")
            with open(body, "wb") as f:
                f.write(third[:-2])
            result = run(["swaks", "--server", "127.0.0.1", "--port", str(agent.smtp_port),
                          "--from", ADDRESS, "--to", "erin@example.net", "--data", body,
                          "--silent", "2"])
            check(result.returncode == 0, "swaks: %s" % result.stderr)
            check(wait_for(lambda: len(server.received()) == 3 and not home.files("OUT")),
                  "three messages should arrive and leave OUT, got %d, OUT %s"
                  % (len(server.received()), home.files("OUT")))
            got = {m.data: m for m in server.received()}
            for data, recipients in ((first, ["bob@example.net", "carol@example.com",
                                              "Dan@Example.COM"]),
                                     (second, ["bob@example.net"]),
                                     (third, ["erin@example.net"])):
                m = got.get(data)
                if not check(m is not None, "bytes not received as sent: %r, got %r"
                             % (data, list(got))):
                    continue
                check(m.sender == ADDRESS and m.recipients == recipients,
                      "envelope %r %r" % (m.sender, m.recipients))
                check(m.login == USER and m.tls, "log-in %r, tls %r" % (m.login, m.tls))
            check(len(server.received()) == 3, "a message went out twice")
            check(len(home.files("OUT/sent")) == 3, "sent/ holds %s" % home.files("OUT/sent"))
            check(all(login[0] == "PLAIN" for login in server.logins), "AUTH %r" % server.logins)
            listed = home.box_list()
            check(listed["out"] == 0 and listed["failed"] == 0 and
                  listed["lastSend"]["result"] == "ok", "box list: %r" % listed)
            check(listed["smtp"]["tls"] == "starttls", "box list smtp: %r" % listed["smtp"])
            check(protocol_types(home.path).count(SENT) == 3, "protocol: %r"
                  % protocol_types(home.path))


def check_login_and_implicit_tls(root, args, pki):
    """Implicit TLS, a server that offers AUTH LOGIN only, and a user name
    and password of the outgoing server's own (given on stdin)."""
    home = Home(root, "implicit", args.qgctl)
    env = dict(os.environ, SSL_CERT_FILE=pki.ca)
    with SmtpServer(tls="implicit", cert=pki.good, users={"ann-out": "other-pass"},
                    mechanisms=("LOGIN",)) as server:
        home.add_box("--smtp", "localhost:%d" % server.port, "--smtp-tls", "implicit",
                     "--smtp-user", "ann-out", "--smtp-password-stdin", stdin="other-pass\n")
        with Agent(args.quillgated, home.path, os.path.join(root, "implicit.stderr"),
                   env=env) as agent:
            data = message("Implicit")
            send(agent.smtp_port, ["bob@example.net"], data)
            check(wait_for(lambda: len(server.received()) == 1), "implicit TLS: nothing arrived: %r"
                  % home.box_list()["lastSend"])
            got = server.received()
            check(got and got[0].data == data and got[0].login == "ann-out" and got[0].tls,
                  "implicit TLS: %r" % got)
            check(server.logins and server.logins[0][:2] == ("LOGIN", "ann-out"),
                  "AUTH LOGIN: %r" % server.logins)


def check_refusals(root, args):
    """What each answer of the server does to a message: a 5xx for one of two
    recipients, for all of them, a SIZE the message exceeds, a 4xx and a
    dropped connection (kept and sent later, once), and files in OUT that
    are no message."""
    home = Home(root, "refusals", args.qgctl)
    with SmtpServer(tls="none", size=4000) as server:
        home.add_box("--smtp", "127.0.0.1:%d" % server.port, "--smtp-tls", "none")
        out = os.path.join(home.box, "OUT")
        # Files that are no message, there before the agent starts.
        for name, data in (("00000001.msg", b""),
                           ("00000002.msg", b"Subject: no recipient\r\n\r\nbody\r\n"),
                           ("00000003.msg", b"RCPT TO: not an address\r\nSubject: x\r\n\r\nx"),
                           # Written by hand with the request mails' spelling first.
                           ("00000004.msg", b"RCTP TO: bob@example.net\r\nRCPT TO: carol@example.net"
                                            b"\r\nSubject: by hand\r\n\r\nhand")):
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
        server.answer("rcpt", "550 5.1.1 no such user", "nobody@example.net")
        with Agent(args.quillgated, home.path, os.path.join(root, "refusals.stderr"),
                   options=["--send-retry-seconds", "1"]) as agent:
            check(wait_for(lambda: len(home.files("OUT/failed")) == 3 and
                           len(server.received()) == 1),
                  "bad files: failed %s, received %d, %r" % (home.files("OUT/failed"),
                                                             len(server.received()),
                                                             home.box_list()["lastSend"]))
            hand = server.received()[0] if server.received() else None
            check(hand and hand.recipients == ["bob@example.net", "carol@example.net"] and
                  hand.data == b"Subject: by hand\r\n\r\nhand\r\n", "hand-written file: %r" % (hand,))
            check(len(home.notices()) == 3, "three notices for the bad files, got %d"
                  % len(home.notices()))

            # One of two recipients refused: the other gets it, the user a notice.
            send(agent.smtp_port, ["bob@example.net", "nobody@example.net"], message("Partly"))
            check(wait_for(lambda: len(server.received()) == 2 and len(home.notices()) == 4),
                  "partly refused: %d received, %d notices" % (len(server.received()),
                                                               len(home.notices())))
            got = server.received()[-1]
            check(got.recipients == ["bob@example.net"], "partly: %r" % (got.recipients,))
            check(any(b"nobody@example.net" in n and b"550 5.1.1 no such user" in n
                      for n in home.notices()), "partly: no notice names the refusal")

            # Every recipient refused: failed/, a notice, nothing received.
            send(agent.smtp_port, ["nobody@example.net"], message("Nobody"))
            check(wait_for(lambda: len(home.files("OUT/failed")) == 4 and len(home.notices()) == 5),
                  "all refused: failed %s" % home.files("OUT/failed"))
            check(any(b"Subject: Undelivered mail: Nobody" in n for n in home.notices()),
                  "all refused: notice without the Subject")

            # Larger than the server's SIZE: refused before it is sent.
            send(agent.smtp_port, ["bob@example.net"], message("Big", b"x" * 70 + b"\r\n") * 80)
            check(wait_for(lambda: len(home.files("OUT/failed")) == 5), "SIZE: not failed")
            check(len(server.received()) == 2, "SIZE: the big message was sent")

            # 4xx and a dropped connection: kept in OUT, sent once when the
            # server takes it again.
            for stage, answer, subject in (("data", "451 4.3.0 try again", "Later"),
                                           ("mail", "drop", "Dropped")):
                server.answer(stage, answer)
                before = len(server.received())
                deferred = protocol_types(home.path).count(DEFERRED)
                send(agent.smtp_port, ["bob@example.net"], message(subject))
                check(wait_for(lambda: protocol_types(home.path).count(DEFERRED) > deferred),
                      "%s: no deferral event" % subject)
                check(len(home.files("OUT")) == 1 and len(server.received()) == before,
                      "%s: should wait in OUT, OUT %s" % (subject, home.files("OUT")))
                listed = home.box_list()
                check(listed["out"] == 1 and listed["lastSend"]["result"] == "failed",
                      "%s: box list %r" % (subject, listed))
                server.answer(stage, None)
                check(wait_for(lambda: not home.files("OUT"), 30), "%s: never sent" % subject)
                subjects = [m.data for m in server.received() if
                            (b"Subject: " + subject.encode() + b"\r\n") in m.data]
                check(len(subjects) == 1, "%s: received %d times" % (subject, len(subjects)))
            types = protocol_types(home.path)
            check(types.count(FAILED) >= 5 and SENT in types, "protocol types %r" % types)


def check_untrusted(root, args, pki):
    """No downgrade: a certificate of another CA, an expired one, and a
    server without STARTTLS in starttls mode keep the message in OUT and
    send nothing."""
    cases = (("other-ca", dict(tls="starttls", cert=pki.good), pki.other_ca, []),
             ("expired", dict(tls="implicit", cert=pki.expired), pki.ca, ["--smtp-tls", "implicit"]),
             ("no-starttls", dict(tls="none"), pki.ca, ["--smtp-tls", "starttls"]))
    for name, server_options, ca, options in cases:
        home = Home(root, name, args.qgctl)
        with SmtpServer(**server_options) as server:
            home.add_box("--smtp", "localhost:%d" % server.port, *options)
            with Agent(args.quillgated, home.path, os.path.join(root, name + ".stderr"),
                       env=dict(os.environ, SSL_CERT_FILE=ca)) as agent:
                send(agent.smtp_port, ["bob@example.net"], message(name))
                check(wait_for(lambda: home.box_list()["lastSend"] is not None),
                      "%s: no send attempt" % name)
                check(len(home.files("OUT")) == 1 and not server.received(),
                      "%s: OUT %s, received %d" % (name, home.files("OUT"), len(server.received())))
                print("%s: %s" % (name, home.box_list()["lastSend"]["reason"]))


def check_pinned(root, args, pki):
    """A certificate no CA in the store vouches for is trusted when it is the
    one pinned for the box (--smtp-trust-cert); another pin keeps the mail."""
    for name, trusted, delivered in (("pinned", pki.good[0], True),
                                      ("pinned-other", pki.expired[0], False)):
        home = Home(root, name, args.qgctl)
        with SmtpServer(tls="starttls", cert=pki.good, users={USER: PASSWORD}) as server:
            home.add_box("--smtp", "localhost:%d" % server.port, "--smtp-trust-cert", trusted)
            check(home.box_list()["smtp"]["pinned"], "%s: box list shows no pin" % name)
            with Agent(args.quillgated, home.path, os.path.join(root, name + ".stderr"),
                       env=dict(os.environ, SSL_CERT_FILE=pki.other_ca)) as agent:
                send(agent.smtp_port, ["bob@example.net"], message(name))
                check(wait_for(lambda: home.box_list()["lastSend"] is not None),
                      "%s: no send attempt" % name)
                if delivered:
                    check(wait_for(lambda: len(server.received()) == 1),
                          "%s: nothing received" % name)
                else:
                    check(len(home.files("OUT")) == 1 and not server.received(),
                          "%s: OUT %s, received %d" % (name, home.files("OUT"),
                                                       len(server.received())))


def check_kill(root, args):
    """An agent killed while it sends leaves every message in OUT or in
    OUT/sent, never nowhere; the next start sends what is left."""
    home = Home(root, "kill", args.qgctl)
    count = 12
    with SmtpServer(tls="none") as server:
        home.add_box("--smtp", "127.0.0.1:%d" % server.port, "--smtp-tls", "none")
        server.delay = 0.2
        agent = Agent(args.quillgated, home.path, os.path.join(root, "kill.stderr"))
        with agent:
            with smtplib.SMTP("127.0.0.1", agent.smtp_port, timeout=30) as client:
                for k in range(count):
                    client.sendmail(ADDRESS, ["bob@example.net"], message("Kill %d" % k))
            wait_for(lambda: len(server.received()) >= 4)
            agent.process.kill()
            agent.process.wait()

        def subjects(folder):
            found = []
            for path in home.files(folder):
                with open(path, "rb") as f:
                    found += re.findall(rb"Subject: (Kill \d+)\r\n", f.read())
            return found

        left, sent = subjects("OUT"), subjects("OUT/sent")
        check(sorted(left + sent) == sorted(("Kill %d" % k).encode() for k in range(count)),
              "after the kill every message is in OUT or sent/: OUT %r, sent %r" % (left, sent))
        check(left, "the kill came too late to leave anything in OUT")
        server.delay = 0
        with Agent(args.quillgated, home.path, os.path.join(root, "kill2.stderr")):
            check(wait_for(lambda: not home.files("OUT"), 30), "the rest was not sent after a restart")
        got = [re.search(rb"Subject: (Kill \d+)\r\n", m.data).group(1) for m in server.received()]
        check(set(got) == {("Kill %d" % k).encode() for k in range(count)},
              "every message should have arrived: %r" % sorted(got))
        # Only a message whose 250 the kill cut off may arrive twice.
        check(len(got) - len(set(got)) <= 1, "messages sent twice: %r" % sorted(got))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillgated", required=True)
    parser.add_argument("--qgctl", required=True)
    args, _ = parser.parse_known_args()
    with tempfile.TemporaryDirectory(prefix="qg-sender-", dir=scratch_folder()) as root:
        pki = TestPki(os.path.join(root, "pki"))
        check_exact_delivery(root, args, pki)
        check_login_and_implicit_tls(root, args, pki)
        check_refusals(root, args)
        check_untrusted(root, args, pki)
        check_pinned(root, args, pki)
        check_kill(root, args)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
