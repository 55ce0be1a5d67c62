#!/usr/bin/env python3
"""The setup window end to end on a virtual display: quillgate started on an
empty home opens it (no valid box), a box is made on its box page with the
keyboard (xdotool), pointed at a test Dovecot, saved, and the window closed;
the workers then start, and the server's message arrives in the box's IN
folder. SIGTERM ends the program with status 0.

Run under xvfb-run (the CTest entry does): needs DISPLAY, xdotool and Dovecot.

Usage: setup_e2e_test.py --quillgate PATH --qgctl PATH
"""
import argparse
import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "integration", "lib"))
from dovecot import DovecotServer  # noqa: E402
from harness import check, finish, run, wait_for  # noqa: E402
from local_agent import free_ports  # noqa: E402

USER, PASSWORD = "qg", "secret"
ADDRESS = "anna@example.org"
SETUP_TITLE = '"Quillgate" Setup'
MESSAGE = (b"From: Bob <bob@example.net>\r\nTo: Anna <anna@example.org>\r\n"
           b"Subject: hello from the setup test\r\nMessage-ID: <setup-e2e@example.net>\r\n"
           b"Date: Sun, 13 Dec 2026 10:00:00 +0000\r\n\r\nA short body.\r\n")


def xdotool(*args, timeout=20):
    result = run(["xdotool"] + [str(a) for a in args], timeout=timeout)
    return result.stdout.strip() if result.returncode == 0 else None


def window_named(name):
    found = xdotool("search", "--onlyvisible", "--name", "^%s$" % name.replace('"', '\\"'))
    return found.split()[0] if found else None


def keys(window, *names):
    """Keys as typed (XTEST) into window, which gets the input focus first."""
    xdotool("windowfocus", "--sync", window)
    for name in names:
        xdotool("key", name)
        time.sleep(0.15)


def type_into(window, text):
    """Replaces the focused field's text."""
    keys(window, "ctrl+a")
    xdotool("type", "--delay", "20", text)
    time.sleep(0.1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillgate", required=True)
    parser.add_argument("--qgctl", required=True)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="qg-setup-e2e-")
    home = os.path.join(root, "home")
    with DovecotServer(os.path.join(root, "dovecot"), {USER: (PASSWORD, [MESSAGE])},
                       apop=False) as server:
        pop3, smtp, dns = free_ports(3)
        log = open(os.path.join(root, "quillgate.log"), "w")
        process = subprocess.Popen(
            [args.quillgate, "--home", home, "--pop3-port", str(pop3), "--smtp-port", str(smtp),
             "--dns-servers", "127.0.0.1:%d" % dns, "--dns-port", str(dns)],
            stdout=log, stderr=subprocess.STDOUT)
        try:
            check(wait_for(lambda: window_named(SETUP_TITLE), 30),
                  "the setup window did not open on an empty home")
            setup = window_named(SETUP_TITLE)
            if setup:
                xdotool("windowfocus", "--sync", setup)
                keys(setup, "ctrl+n")
                # The notice of a box made with sample values: dismissed.
                check(wait_for(lambda: window_named("Quillgate"), 10),
                      "no notice after the new box")
                notice = window_named("Quillgate")
                if notice:
                    xdotool("windowfocus", "--sync", notice)
                    keys(notice, "Return")
                    wait_for(lambda: window_named("Quillgate") is None, 10)
                xdotool("windowfocus", "--sync", setup)
                type_into(setup, ADDRESS)                  # E-mail
                keys(setup, "Tab", "Tab")                  # E-mail+ left empty
                type_into(setup, "127.0.0.1")              # POP3 server
                keys(setup, "Tab")
                type_into(setup, str(server.port))         # port
                keys(setup, "Tab", "Up", "Up")             # security: none (test server)
                keys(setup, "Tab")
                type_into(setup, USER)
                keys(setup, "Tab")
                type_into(setup, PASSWORD)
                keys(setup, "Tab", "Tab", "Tab", "Tab")    # SMTP server, port, interval
                keys(setup, "Down")                        # profile: Standart 2, no blocklists
                keys(setup, "ctrl+s")
                time.sleep(0.5)
                listing = run([args.qgctl, "--home", home, "box", "list"]).stdout
                check('"valid": true' in listing, "the box is not valid: %s" % listing)
                keys(setup, "ctrl+w")
                check(wait_for(lambda: window_named(SETUP_TITLE) is None, 10),
                      "the setup window did not close")
            delivered = os.path.join(home, "BOX_0001", "IN", "*.msg")
            check(wait_for(lambda: glob.glob(delivered), 60),
                  "no message arrived in IN after the setup window closed")
            for path in glob.glob(delivered):
                with open(path, "rb") as f:
                    check(b"hello from the setup test" in f.read(), "IN holds another message")
            process.send_signal(signal.SIGTERM)
            status = process.wait(timeout=30)
            check(status == 0, "quillgate exited %s after SIGTERM" % status)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            log.close()
        if os.environ.get("QG_KEEP_LOGS"):
            print("logs in", root)
        else:
            with open(os.path.join(root, "quillgate.log")) as f:
                output = f.read()
            if output.strip():
                print(output)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
