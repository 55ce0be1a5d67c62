#!/usr/bin/env python3
"""Outgoing mail, end to end, beside msmtp, in one run: 1,000 messages of
10 kB to one loopback outgoing-mail server (aiosmtpd, as in the sender
tests, without TLS or AUTH).

- quillgate: smtplib hands the messages to a running quillgated's local
  SMTP server over one connection (they are queued in OUT), and the agent's
  sender sends them on; timed from the first message handed over until the
  server has received the last one.
- msmtp: one `msmtp` process per message file (as a mail client or a script
  runs it) to the same server; timed from the first start until the server
  has received the last one.

Prints both times, messages per second and the ratio msmtp time / quillgate
time (above 1: Quillgate is faster). Not a test: nothing fails on a time.

Usage: send_vs_msmtp.py --quillgated PATH --qgctl PATH [--count N] [--size BYTES]
"""
import argparse
import os
import smtplib
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "integration", "lib"))
from local_agent import Agent  # noqa: E402
from smtp_server import SmtpServer  # noqa: E402

ADDRESS = "bench@example.org"


def message(k, size):
    head = ("From: <%s>\r\nTo: <rcpt@example.net>\r\nSubject: bench %d\r\n\r\n"
            % (ADDRESS, k)).encode()
    line = b"0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxy\r\n"
    body = line * ((size - len(head)) // len(line) + 1)
    return head + body[:size - len(head) - 2] + b"\r\n"


def wait_received(server, count, timeout=600):
    deadline = time.monotonic() + timeout
    while len(server.received()) < count:
        if time.monotonic() > deadline:
            raise RuntimeError("only %d of %d messages arrived" % (len(server.received()), count))
        time.sleep(0.005)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillgated", required=True)
    parser.add_argument("--qgctl", required=True)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--size", type=int, default=10 * 1024)
    args = parser.parse_args()
    messages = [message(k, args.size) for k in range(args.count)]

    with tempfile.TemporaryDirectory(prefix="qg-send-bench-") as root:
        files = []
        for k, data in enumerate(messages):
            path = os.path.join(root, "m%04d.eml" % k)
            with open(path, "wb") as f:
                f.write(data)
            files.append(path)

        with SmtpServer() as server:
            home = os.path.join(root, "home")
            subprocess.run([args.qgctl, "--home", home, "box", "add", ADDRESS, "--pop3",
                            "127.0.0.1:1", "--user", "bench", "--password", "secret", "--tls",
                            "none", "--smtp", "127.0.0.1:%d" % server.port, "--smtp-tls", "none",
                            "--keep-sent", "0", "--interval", "0", "--no-check-at-start"],
                           check=True, capture_output=True)
            with Agent(args.quillgated, home, os.path.join(root, "agent.stderr")) as agent:
                start = time.perf_counter()
                with smtplib.SMTP("127.0.0.1", agent.smtp_port) as client:
                    for data in messages:
                        client.sendmail(ADDRESS, ["rcpt@example.net"], data)
                queued = time.perf_counter() - start
                wait_received(server, args.count)
                ours = time.perf_counter() - start
            got = server.received()
            exact = sorted(m.data for m in got) == sorted(messages)

            server.messages.clear()
            start = time.perf_counter()
            for path in files:
                with open(path, "rb") as f:
                    subprocess.run(["msmtp", "--host=127.0.0.1", "--port=%d" % server.port,
                                    "--from=" + ADDRESS, "--tls=off", "--auth=off",
                                    "rcpt@example.net"], stdin=f, check=True)
            wait_received(server, args.count)
            theirs = time.perf_counter() - start

    print("%d messages of %d bytes to a loopback server" % (args.count, args.size))
    print("quillgate: %.2f s (%.0f messages/s; queued through the local server in %.2f s),"
          " bytes exact: %s" % (ours, args.count / ours, queued, exact))
    print("msmtp:     %.2f s (%.0f messages/s)" % (theirs, args.count / theirs))
    print("ratio msmtp/quillgate: %.2f" % (theirs / ours))
    return 0


if __name__ == "__main__":
    sys.exit(main())
