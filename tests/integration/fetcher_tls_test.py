#!/usr/bin/env python3
"""The mail fetcher over TLS against Dovecot, with a test CA made by openssl.

- a box with --tls implicit (POP3S) and one with --tls starttls (STLS on the
  clear-text port) each deliver IN files byte-identical to Dovecot's RETR;
- a server certificate the client cannot trust (the client knows another CA
  only), one for another host name and an expired one each end the check
  with their reason, and Dovecot never sees a log-in attempt;
- a certificate trusted for the one box with `qgctl box set --trust-cert`
  passes where the CA store alone does not;
- a server without STLS fails a starttls box before anything of the log-in
  is sent;
- quillgated reports a failed check on stderr and `qgctl box list` shows it
  as the box's lastCheck.

The CA store is the one OpenSSL's default paths name: the test points
SSL_CERT_FILE at its own CA.

Usage: fetcher_tls_test.py --quillgated PATH --qgctl PATH --fetch-driver PATH --corpus DIR
"""
import argparse
import glob
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from dovecot import DovecotServer, RawPop3  # noqa: E402
from harness import check, finish, run, scratch_folder, wait_for  # noqa: E402
from test_pki import TestPki  # noqa: E402

USER, PASSWORD, ADDRESS = "qg", "secret", "qg@example.com"
MESSAGES = 25


def corpus_messages(corpus):
    messages = []
    for path in sorted(glob.glob(os.path.join(corpus, "*.eml")))[:MESSAGES]:
        with open(path, "rb") as f:
            messages.append(f.read())
    # One large message: many TLS records, and reads that find bytes already
    # decrypted by the session.
    line = b"Line of a large message, with some text to fill it.\r\n"
    messages.append(b"Subject: large\r\n\r\n" + line * (4 * 1024 * 1024 // len(line)))
    return messages


def qgctl(args, home, *words, stdin=None):
    return subprocess.run([args.qgctl, "--home", home] + list(words), capture_output=True,
                          text=True, timeout=60, input=stdin)


def add_box(args, home, host, port, tls):
    # The password goes through stdin, as a user would give it.
    result = qgctl(args, home, "box", "add", ADDRESS, "--pop3", "%s:%d" % (host, port),
                   "--user", USER, "--password-stdin", "--tls", tls, "--interval", "0",
                   stdin=PASSWORD + "\n")
    check(result.returncode == 0, "qgctl box add: %r" % result.stderr)


def fetch(args, home, ca, deliver=True):
    """fetch_driver with ca as the CA store: (status, its output)."""
    env = dict(os.environ, SSL_CERT_FILE=ca)
    env.pop("SSL_CERT_DIR", None)
    command = [args.fetch_driver, home] + (["--deliver"] if deliver else [])
    result = subprocess.run(command, capture_output=True, text=True, timeout=300, env=env)
    return result.returncode, result.stdout + result.stderr


def delivered(home):
    inbox = os.path.join(home, "BOX_0001", "IN")
    out = []
    for name in sorted(os.listdir(inbox)):
        with open(os.path.join(inbox, name), "rb") as f:
            out.append(f.read())
    return out


def modes_deliver_what_dovecot_sends(args, root, pki, messages):
    with DovecotServer(os.path.join(root, "dovecot-good"), {USER: (PASSWORD, messages)},
                       apop=False, tls=pki.good) as server:
        session = RawPop3(server.port)
        session.login(USER, PASSWORD)
        sent = sorted(session.retr(n) for n in range(1, len(messages) + 1))
        session.quit()
        for tls, port in (("implicit", server.tls_port), ("starttls", server.port)):
            home = os.path.join(root, "home-" + tls)
            add_box(args, home, "localhost", port, tls)
            begun = time.monotonic()
            status, output = fetch(args, home, pki.ca)
            print("%s: delivering %d messages took %.1f s"
                  % (tls, len(messages), time.monotonic() - begun))
            if not check(status == 0, "%s: fetch_driver: %d %s" % (tls, status, output)):
                continue
            check(sorted(delivered(home)) == sent,
                  "%s: IN files should be what Dovecot sends for RETR" % tls)
        log = server.log()
        check(log.count("Login: user=<qg>, method=PLAIN") >= 2 and "TLS" in log,
              "Dovecot should see both log-ins over TLS: %s" % log[-2000:])

        # Certificates that do not pass: no log-in attempt reaches Dovecot.
        failures = [
            ("another CA", "localhost", pki.other_ca, "certificate not trusted: CN=localhost"),
            ("another host", "127.0.0.1", pki.ca, "certificate for another host: CN=localhost"),
        ]
        before = server.log().count("user=<qg>")
        for name, host, ca, reason in failures:
            home = os.path.join(root, "home-" + name.replace(" ", "-"))
            add_box(args, home, host, server.tls_port, "implicit")
            status, output = fetch(args, home, ca)
            check(status == 1 and reason in output,
                  "%s: the check should fail with %r: %d %s" % (name, reason, status, output))
            # Also through STLS, on the clear-text port.
            result = qgctl(args, home, "box", "set", "1", "--tls", "starttls",
                           "--port", str(server.port))
            check(result.returncode == 0, "qgctl box set: %r" % result.stderr)
            status, output = fetch(args, home, ca)
            check(status == 1 and reason in output,
                  "%s over STLS: the check should fail with %r: %d %s"
                  % (name, reason, status, output))
        check(server.log().count("user=<qg>") == before,
              "Dovecot should see no log-in attempt behind a failed certificate check")

        # The certificate trusted for the one box: the CA store is not asked.
        home = os.path.join(root, "home-another-CA")
        result = qgctl(args, home, "box", "set", "1", "--trust-cert", pki.good[0])
        check(result.returncode == 0, "qgctl box set --trust-cert: %r" % result.stderr)
        status, output = fetch(args, home, pki.other_ca)
        check(status == 0, "a trusted certificate should pass: %d %s" % (status, output))


def expired_certificate_fails(args, root, pki, messages):
    with DovecotServer(os.path.join(root, "dovecot-expired"), {USER: (PASSWORD, messages[:1])},
                       apop=False, tls=pki.expired) as server:
        home = os.path.join(root, "home-expired")
        add_box(args, home, "localhost", server.tls_port, "implicit")
        status, output = fetch(args, home, pki.ca)
        reason = "certificate expired: CN=localhost"
        check(status == 1 and reason in output,
              "the check should fail with %r: %d %s" % (reason, status, output))
        check("user=<qg>" not in server.log(), "Dovecot should see no log-in attempt")


class NoStlsServer:
    """A POP3 server that answers CAPA without STLS and records every command."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.commands = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with client:
                reader = client.makefile("rb")
                client.sendall(b"+OK ready\r\n")
                for line in reader:
                    self.commands.append(line.strip().decode(errors="replace"))
                    if line.upper().startswith(b"CAPA"):
                        client.sendall(b"+OK\r\nTOP\r\nUSER\r\nUIDL\r\n.\r\n")
                    else:
                        client.sendall(b"+OK\r\n")

    def close(self):
        self.listener.close()


def server_without_stls_gets_no_password(args, root, pki):
    server = NoStlsServer()
    try:
        home = os.path.join(root, "home-no-stls")
        add_box(args, home, "127.0.0.1", server.port, "starttls")
        status, output = fetch(args, home, pki.ca, deliver=False)
        check(status == 1 and "the server does not offer STLS" in output,
              "the check should fail for want of STLS: %d %s" % (status, output))
        check(server.commands == ["CAPA"], "only CAPA may be sent: %s" % server.commands)
    finally:
        server.close()


def agent_reports_a_failed_check(args, root, pki, messages):
    with DovecotServer(os.path.join(root, "dovecot-report"), {USER: (PASSWORD, messages[:1])},
                       apop=False, tls=pki.good) as server:
        home = os.path.join(root, "home-report")
        add_box(args, home, "localhost", server.tls_port, "implicit")
        env = dict(os.environ, SSL_CERT_FILE=pki.other_ca)
        stderr_path = os.path.join(root, "report.stderr")
        with open(stderr_path, "w") as stderr:
            agent = subprocess.Popen([args.quillgated, "--home", home], stderr=stderr, env=env)
        try:
            check_file = os.path.join(home, "BOX_0001", "check.log")
            check(wait_for(lambda: os.path.exists(check_file), 120),
                  "the check should be recorded")
            run([args.qgctl, "--home", home, "stop"])
            check(agent.wait(timeout=30) == 0, "the agent should exit with status 0")
        finally:
            if agent.poll() is None:
                agent.kill()
                agent.wait()
        with open(stderr_path) as f:
            lines = [line for line in f.read().splitlines() if line.startswith("box 1 ")]
        want = "box 1 %s: certificate not trusted: CN=localhost" % ADDRESS
        check(lines == [want], "one stderr line for the failed check: %s" % lines)
        listed = json.loads(qgctl(args, home, "box", "list").stdout.splitlines()[0])
        last = listed.get("lastCheck") or {}
        check(last.get("result") == "failed"
              and last.get("reason") == "certificate not trusted: CN=localhost"
              and last.get("time", "").endswith("Z"),
              "box list should show the failed check: %s" % listed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillgated", required=True)
    parser.add_argument("--qgctl", required=True)
    parser.add_argument("--fetch-driver", required=True)
    parser.add_argument("--corpus", required=True)
    args, _ = parser.parse_known_args()
    messages = corpus_messages(args.corpus)

    with tempfile.TemporaryDirectory(dir=scratch_folder()) as root:
        pki = TestPki(os.path.join(root, "pki"))
        for test in (modes_deliver_what_dovecot_sends, expired_certificate_fails,
                     agent_reports_a_failed_check):
            begun = time.monotonic()
            test(args, root, pki, messages)
            print("%s: %.1f s" % (test.__name__, time.monotonic() - begun))
        server_without_stls_gets_no_password(args, root, pki)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
