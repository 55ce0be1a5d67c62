#!/usr/bin/env python3
"""The local POP3 and SMTP servers of a running quillgated against real mail
clients: Python's poplib and smtplib, curl (pop3:// and smtp://), fetchmail
(keeping mail with UIDL, and taking it), neomutt (in tmux) and swaks, each
started by the test against the agent's loopback ports in a temporary home
folder; the neomutt and fetchmail set-ups are those of the README.

Usage: local_servers_test.py --quillgated PATH --qgctl PATH
"""
import argparse
import json
import os
import poplib
import re
import shutil
import smtplib
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from harness import check, finish, wait_for, without_check_reports  # noqa: E402
from local_agent import Agent, add_box  # noqa: E402
import mail_clients  # noqa: E402

ADDRESS = "user@example.com"
USER = "bob"
PASSWORD = "secret"
SECOND_ADDRESS = "o'brien@example.ie"
SECOND_USER = "carol"
BAD_LOGIN = b"-ERR [AUTH] invalid user name or password"
IN_USE = b"-ERR [IN-USE] maildrop already locked"
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")

def run(command, timeout=60, **kwargs):
    return subprocess.run(command, capture_output=True, timeout=timeout, **kwargs)


def message_of_size(k, size):
    text = ("From: Sender %d <s%d@example.org>\r\nSubject: Message %d\r\n\r\n" % (k, k, k)).encode()
    while len(text) + 12 <= size:
        text += b"body line.\r\n"
    return text + b"x" * (size - len(text))


class Box:
    def __init__(self, home, number):
        self.folder = os.path.join(home, "BOX_%04d" % number)

    def path(self, kind, n):
        return os.path.join(self.folder, kind, "%08d.msg" % n)

    def put(self, n, data):
        with open(self.path("IN", n), "wb") as f:
            f.write(data)

    def read(self, kind, n):
        with open(self.path(kind, n), "rb") as f:
            return f.read()

    def names(self, kind):
        return sorted(os.listdir(os.path.join(self.folder, kind)))

    def clear(self, kind):
        for name in self.names(kind):
            os.remove(os.path.join(self.folder, kind, name))


def names_settle(box, kind, want):
    """The names in folder kind once they equal want: the servers clean up
    right after their closing reply."""
    wait_for(lambda: box.names(kind) == want, seconds=5.0)
    return box.names(kind)


def pop(agent):
    return poplib.POP3("127.0.0.1", agent.pop3_port, timeout=10)


def logged_in(agent, user=USER, password=PASSWORD):
    """A session dropped without QUIT holds its maildrop until the agent has
    read the end of its connection, so a log-in right after one may be told
    IN-USE: that is asked again for a while, as a mail client would."""
    deadline = time.monotonic() + 10.0
    while True:
        client = pop(agent)
        client.user(user)
        try:
            client.pass_(password)
            return client
        except poplib.error_proto as error:
            client.close()
            if error.args[0] != IN_USE or time.monotonic() > deadline:
                raise
        time.sleep(0.05)


def refused_login(agent, user, password):
    client = pop(agent)
    try:
        client.user(user)
        client.pass_(password)
    except poplib.error_proto as error:
        return error.args[0] == BAD_LOGIN
    finally:
        client.close()
    return False


def poplib_cases(agent, box):
    box.clear("IN")
    for n in range(3):
        box.put(n, message_of_size(n + 1, 100 * (n + 1)))
    box.put(9000, message_of_size(9, 50))  # above 8191: never offered

    # CAPA first, then USER and PASS; STAT counts the three files. CAPA is
    # answered after the log-in too, and STLS gets "-ERR" without an end.
    client = pop(agent)
    capabilities = client.capa()
    want_capabilities = ["AUTH-RESP-CODE", "PIPELINING", "RESP-CODES", "TOP", "UIDL", "USER"]
    check(sorted(capabilities) == want_capabilities, "CAPA list: %r" % capabilities)
    client.user(USER)
    client.pass_(PASSWORD)
    check(sorted(client.capa()) == want_capabilities, "CAPA after the log-in")
    try:
        client.stls()
        check(False, "stls() should fail")
    except poplib.error_proto:
        pass
    try:
        client._shortcmd("STLS")
        check(False, "STLS should be refused")
    except poplib.error_proto as error:
        check(error.args[0].startswith(b"-ERR"), "STLS: %r" % error.args[0])
    check(client.stat() == (3, 600), "STAT gave %r" % (client.stat(),))
    check(client.list()[1] == [b"1 100", b"2 200", b"3 300"], "LIST gave %r" % client.list()[1])
    top = client.top(1, 0)[1]
    check(top == [b"From: Sender 1 <s1@example.org>", b"Subject: Message 1", b""],
          "TOP 1 0 gave %r" % top)
    client.noop()  # the connection stays open after TOP
    client.dele(2)
    client.quit()
    kept = ["00000000.msg", "00000002.msg", "00009000.msg"]
    check(names_settle(box, "IN", kept) == kept,
          "DELE 2 then QUIT should delete only the second: %r" % box.names("IN"))

    # A dropped connection deletes nothing, nor does RSET before QUIT.
    client = logged_in(agent, ADDRESS)  # log-in by the box's address
    client.dele(1)
    client.close()  # no QUIT
    client = logged_in(agent)
    client.dele(1)
    client.rset()
    client.quit()
    client = logged_in(agent)  # served only after the sessions before have ended
    client.quit()
    check(box.names("IN") == kept, "a drop or RSET must delete nothing: %r" % box.names("IN"))

    # A right user with a prefix (or an extension) of the password is refused.
    check(refused_login(agent, USER, PASSWORD[:-1]), "a password prefix should be refused")
    check(refused_login(agent, USER, PASSWORD + "x"), "a longer password should be refused")

    # A line holding only "." is sent blanked, and the file is mended alike.
    box.clear("IN")
    box.put(0, b"Subject: dots\r\n\r\nbefore\r\n.\r\nafter\r\n")
    client = logged_in(agent)
    lines = client.retr(1)[1]
    check(lines == [b"Subject: dots", b"", b"before", b" ", b"after"], "RETR gave %r" % lines)
    client.quit()
    check(box.read("IN", 0) == b"Subject: dots\r\n\r\nbefore\r\n \r\nafter\r\n",
          "the stored file should be blanked the same way: %r" % box.read("IN", 0))

    # UIDL on an empty maildrop gives the empty listing; the connection stays.
    box.clear("IN")
    client = logged_in(agent)
    reply = client.uidl()
    check(reply[0] == b"+OK 0 message (0 octets)" and reply[1] == [], "empty UIDL: %r" % (reply,))
    check(client.noop() == b"+OK", "the connection should stay open after UIDL")
    client.quit()


def exchange(sock, line):
    """Sends line and reads one status line (a CAPA answer up to its ".")."""
    sock.sendall(line + b"\r\n")
    data = b""
    while not data.endswith(b"\r\n") or (data.startswith(b"+OK Capability")
                                          and not data.endswith(b"\r\n.\r\n")):
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def raw_pop3_cases(agent, box):
    """Each line before and after the log-in, and its answer; the session
    goes on after every one of them."""
    box.clear("IN")
    box.put(0, message_of_size(1, 100))
    before = [
        (b"NOOP", b"-ERR"), (b"AUTH", b"-ERR"), (b"AUTH PLAIN", b"-ERR"), (b"STLS", b"-ERR"),
        (b"CAPA", b"+OK Capability"), (b"CAPA", b"+OK Capability"), (b"STAT", b"-ERR"),
        (b"PASS secret", b"-ERR"), (b"USER", b"-ERR"), (b"USERX bob", b"-ERR"),
        (b"USER bob", b"+OK"), (b"PASS wrong", BAD_LOGIN),
        (b"USER bob", b"+OK"), (b"PASS secret", b"+OK ruvel's maildrop has 1 messages"),
    ]
    after = [
        (b"AUTH", b"-ERR"), (b"RETR 99", b"-ERR no such message"),
        (b"DELE 99", b"-ERR no such message"), (b"TOP 99 0", b"-ERR no such message"),
        (b"RETR x", b"-ERR"), (b"S", b"-ERR"), (b"", b"-ERR"), (b"STLS", b"-ERR"),
        (b"CAPA", b"+OK Capability"), (b"stat", b"+OK 1 100"), (b"USER bob", b"-ERR"),
        (b"QUIT", b"+OK tamsk POP3 server signing off"),
    ]
    sock = socket.create_connection(("127.0.0.1", agent.pop3_port), timeout=10)
    check(smtp_reply(sock) == b"+OK POP3 server ready\r\n", "greeting")
    for line, want in before + after:
        got = exchange(sock, line)
        check(got.startswith(want), "%r answered %r, want %r..." % (line, got, want))
    check(sock.recv(10) == b"", "QUIT ends the session")
    sock.close()
    # QUIT before the log-in ends the session as well.
    sock = socket.create_connection(("127.0.0.1", agent.pop3_port), timeout=10)
    smtp_reply(sock)
    check(exchange(sock, b"QUIT").startswith(b"+OK tamsk"), "QUIT before the log-in")
    check(sock.recv(10) == b"", "QUIT before the log-in ends the session")
    sock.close()


def two_boxes_cases(agent, box, second):
    """Two clients on two boxes at the same time; neither waits. A second
    client on a maildrop in use is told so at once."""
    box.clear("IN")
    second.clear("IN")
    box.put(0, message_of_size(1, 100))
    second.put(0, message_of_size(2, 200))
    begun = time.monotonic()
    first = logged_in(agent)
    other = logged_in(agent, SECOND_ADDRESS, "secret2")
    check(first.stat() == (1, 100) and other.stat() == (1, 200),
          "two boxes side by side: %r %r" % (first.stat(), other.stat()))
    again = pop(agent)
    again.user(USER)
    try:
        again.pass_(PASSWORD)
        check(False, "a maildrop in use must be refused")
    except poplib.error_proto as error:
        check(error.args[0] == IN_USE, "in use: %r" % error.args[0])
    again.close()
    check(first.retr(1)[1][1] == b"Subject: Message 1" and
          other.retr(1)[1][1] == b"Subject: Message 2", "each box its own mail")
    first.quit()
    other.quit()
    took = time.monotonic() - begun
    check(took < 5.0, "nobody should wait for the 23 s silence limit: %.1f s" % took)


def readme_block(after):
    """The first fenced block of the README after the line that starts with after."""
    with open(README) as f:
        text = f.read()
    start = text.index(after)
    block = re.search(r"```\n(.*?)```", text[start:], re.S)
    return block.group(1)


def neomutt_cases(root, agent, box):
    """neomutt, set up as the README says, opens the POP3 mailbox, lists the
    message and shows it."""
    box.clear("IN")
    box.put(0, b"From: Anna <anna@example.org>\r\nTo: user@example.com\r\n"
               b"Subject: Read by neomutt\r\nDate: Tue, 5 Dec 2006 18:24:11 +0300\r\n\r\n"
               b"The body of the message.\r\n")
    home = os.path.join(root, "neomutt")
    os.makedirs(home, exist_ok=True)
    rc = os.path.join(home, "neomuttrc")
    setup = readme_block("- neomutt")
    setup = setup.replace("1110", str(agent.pop3_port)).replace("1025", str(agent.smtp_port))
    setup = setup.replace('"secret"', '"%s"' % PASSWORD).replace("//me@", "//%s@" % USER)
    with open(rc, "w") as f:
        f.write(setup)
    session = "qg-neomutt-%d" % os.getpid()
    env = dict(os.environ, HOME=home, TERM="xterm")
    run(["tmux", "new-session", "-d", "-s", session, "-x", "160", "-y", "40",
         "neomutt -n -F %s; sleep 30" % rc], env=env)

    def screen():
        return run(["tmux", "capture-pane", "-p", "-t", session]).stdout.decode(errors="replace")
    try:
        listed = wait_for(lambda: "Read by neomutt" in screen(), seconds=20.0)
        check(listed, "neomutt should list the message: %r" % screen())
        run(["tmux", "send-keys", "-t", session, "Enter"])
        shown = wait_for(lambda: "The body of the message." in screen(), seconds=10.0)
        check(shown, "neomutt should show the message: %r" % screen())
    finally:
        run(["tmux", "kill-session", "-t", session])


def curl_pop3_cases(agent, box):
    logged_in(agent).quit()  # the killed neomutt's session has ended
    box.clear("IN")
    first = b"Subject: one\r\n\r\nfirst message\r\n"
    box.put(0, first)
    box.put(4, b"Subject: two\r\n\r\nsecond message\r\n")
    base = "pop3://%s:%s@127.0.0.1:%d/" % (USER, PASSWORD, agent.pop3_port)
    listing = run(["curl", "-sS", base])
    want = b"1 %d\r\n2 %d\r\n" % (len(first), len(box.read("IN", 4)))
    check(listing.returncode == 0 and listing.stdout == want,
          "curl LIST: %d %r %r" % (listing.returncode, listing.stdout, listing.stderr))
    message = run(["curl", "-sS", base + "1"])
    check(message.returncode == 0 and message.stdout == first,
          "curl RETR 1: %d %r" % (message.returncode, message.stdout))
    uidl = run(["curl", "-sS", "-X", "UIDL", base])
    ids = [line.split()[1] for line in uidl.stdout.splitlines()]
    check(uidl.returncode == 0 and len(ids) == 2 and len(set(ids)) == 2
          and all(0 < len(i) <= 70 and i.isascii() for i in ids), "curl UIDL: %r" % uidl.stdout)


def fetchmail(root, agent, keep, target):
    """One fetchmail poll of the agent with the box's log-in, set up as the
    README says (its delivery command replaced by the test's)."""
    setup = readme_block("- fetchmail").replace("1110", str(agent.pop3_port))
    setup = setup.replace('"me"', '"%s"' % USER).replace('"secret"', '"%s"' % PASSWORD)
    if not keep:
        setup = setup.replace(" keep\n", " nokeep\n")
    status, stderr, delivered = mail_clients.fetchmail(root, agent.pop3_port, USER, PASSWORD,
                                                       keep, target, setup)
    check(status in (0, 1), "fetchmail status %d: %r" % (status, stderr[-500:]))
    return delivered


def delivered_subjects(paths):
    subjects = []
    for path in paths:
        with open(path, "rb") as f:
            for line in f.read().split(b"\n"):
                if line.startswith(b"Subject: "):
                    subjects.append(line[9:].strip().decode())
    return subjects


def fetchmail_cases(root, agent, box, qgctl, home):
    box.clear("IN")
    for n in range(3):
        box.put(n, message_of_size(n + 1, 150))
    keeping = os.path.join(root, "fetchmail-keep")

    # Keeping mail on the server: the second poll finds nothing new.
    got = fetchmail(root, agent, True, keeping)
    check(delivered_subjects(got) == ["Message 1", "Message 2", "Message 3"],
          "fetchmail keep should take three: %r" % delivered_subjects(got))
    check(len(box.names("IN")) == 3, "keep must leave the IN files")
    got = fetchmail(root, agent, True, keeping)
    check(len(got) == 3, "a second poll should take nothing, has %d" % len(got))

    # IN number 1 goes (another client took it) and a new message gets the
    # number: its new unique ID makes fetchmail take it.
    os.remove(box.path("IN", 1))
    box.put(1, b"From: New <n@example.org>\r\nSubject: Reused number\r\n\r\nnew\r\n")
    got = fetchmail(root, agent, True, keeping)
    check(delivered_subjects(got)[3:] == ["Reused number"],
          "the message under a reused number should be taken: %r" % delivered_subjects(got))

    # Without keep: every message is taken and deleted, each with history event 6.
    got = fetchmail(root, agent, False, os.path.join(root, "fetchmail-take"))
    check(len(got) == 3, "fetchmail should take three, took %d" % len(got))
    check(names_settle(box, "IN", []) == [],
          "fetchmail without keep should empty IN: %r" % box.names("IN"))
    history = run([qgctl, "--home", home, "history", "dump"], text=True)
    taken = sorted(record["subject"] for record in map(json.loads, history.stdout.splitlines())
                   if any(e["type"] == 6 for e in record["events"]))
    check({"Message 1", "Message 3", "Reused number"} <= set(taken),
          "history event 6 for each message fetchmail took: %r" % taken)


def smtp_reply(sock):
    data = b""
    while not data.endswith(b"\r\n"):
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def raw_smtp(agent):
    sock = socket.create_connection(("127.0.0.1", agent.smtp_port), timeout=10)
    smtp_reply(sock)
    sock.sendall(b"EHLO test\r\n")
    smtp_reply(sock)
    return sock


def learned_addresses(qgctl, home):
    """The addresses of the address list, lower-cased."""
    out = run([qgctl, "--home", home, "list", "dump", "addresses"], text=True).stdout
    return {json.loads(line)["address"].lower() for line in out.splitlines() if line.strip()}


def smtp_cases(agent, box, home, qgctl):
    box.clear("OUT")
    # smtplib: EHLO, its lower-case "mail FROM", two recipients.
    client = smtplib.SMTP("127.0.0.1", agent.smtp_port, timeout=10)
    code, text = client.ehlo()
    check((code, text) == (250, b"localhost\nSIZE 67108864\n8BITMIME"), "EHLO: %r" % ((code, text),))
    refused = client.sendmail("User@Example.COM", ["friend@example.net", "other@example.org"],
                              b"To: friend@example.net\r\nSubject: From smtplib\r\n\r\n.dot\r\n")
    client.quit()
    check(refused == {}, "sendmail refused %r" % refused)
    check(box.read("OUT", 0) == b"RCPT TO: friend@example.net\r\nRCTP TO: other@example.org\r\n"
          b"To: friend@example.net\r\nSubject: From smtplib\r\n\r\n..dot",
          "OUT file: %r" % box.read("OUT", 0))
    # The first recipient is queued in OutEmail.dat, where the analysis worker
    # learns it as a trusted sender; the second is not.
    check(wait_for(lambda: "friend@example.net" in learned_addresses(qgctl, home), seconds=10.0),
          "the first recipient learned: %r" % learned_addresses(qgctl, home))
    check("other@example.org" not in learned_addresses(qgctl, home),
          "only the first recipient learned")

    # Refusals carry their code and leave the session open.
    client = smtplib.SMTP("127.0.0.1", agent.smtp_port, timeout=10)
    client.ehlo()
    check(client.docmd("MAIL FROM:<abc>")[0] == 501, "an address without a domain")
    check(client.docmd("MAIL FROM:<stranger@example.org>")[0] == 550, "an unknown sender")
    check(client.docmd("RCPT TO:<friend@example.net>")[0] == 503, "RCPT before MAIL")
    check(client.docmd("XYZZY")[0] == 500, "an unknown command")
    check(client.docmd("NOOP") == (250, b"OK"), "the session goes on")
    client.quit()

    # QUIT during the envelope keeps no message and learns no recipient: no
    # mail went to it.
    sock = raw_smtp(agent)
    sock.sendall(b"MAIL FROM:<user@example.com>\r\n")
    smtp_reply(sock)
    sock.sendall(b"RCPT TO:<later@example.net>\r\n")
    smtp_reply(sock)
    sock.sendall(b"QUIT\r\n")
    check(smtp_reply(sock).startswith(b"221 "), "QUIT in the envelope")
    sock.close()
    check(names_settle(box, "OUT", ["00000000.msg"]) == ["00000000.msg"],
          "QUIT in the envelope kept a file: %r" % box.names("OUT"))
    time.sleep(1.0)
    check("later@example.net" not in learned_addresses(qgctl, home),
          "a recipient of no message is not learned")

    # RSET answers in every state and drops the message begun.
    sock = raw_smtp(agent)
    sock.sendall(b"RSET\r\n")
    check(smtp_reply(sock) == b"250 OK\r\n", "RSET in the command state")
    sock.sendall(b"MAIL FROM:<user@example.com>\r\n")
    smtp_reply(sock)
    sock.sendall(b"RCPT TO:<friend@example.net>\r\n")
    smtp_reply(sock)
    sock.sendall(b"RSET\r\n")
    check(smtp_reply(sock) == b"250 OK\r\n", "RSET in the envelope")
    sock.sendall(b"NOOP\r\n")
    check(smtp_reply(sock) == b"250 OK\r\n", "NOOP after RSET in the envelope")
    sock.sendall(b"QUIT\r\n")
    sock.close()
    check(names_settle(box, "OUT", ["00000000.msg"]) == ["00000000.msg"],
          "RSET in the envelope kept a file: %r" % box.names("OUT"))

    # A message beyond SIZE is read to its end, refused with 552 and not stored.
    before = box.names("OUT")
    sock = raw_smtp(agent)
    for line in (b"MAIL FROM:<user@example.com>", b"RCPT TO:<friend@example.net>", b"DATA"):
        sock.sendall(line + b"\r\n")
        smtp_reply(sock)
    chunk = (b"x" * 1022 + b"\r\n") * 1024
    for _ in range(65):
        sock.sendall(chunk)
    sock.sendall(b".\r\n")
    sock.settimeout(60)
    check(smtp_reply(sock).startswith(b"552 "), "65 MiB of DATA should be refused with 552")
    sock.sendall(b"NOOP\r\n")
    check(smtp_reply(sock) == b"250 OK\r\n", "the session goes on after 552")
    sock.close()
    check(names_settle(box, "OUT", before) == before, "nothing stored: %r" % box.names("OUT"))

    # swaks and curl send through the same server.
    box.clear("OUT")
    result = run(["swaks", "--server", "127.0.0.1:%d" % agent.smtp_port, "--from", ADDRESS,
                  "--to", "first.last+tag@example.co.uk", "--header", "Subject: From swaks",
                  "--body", "hello"])
    check(result.returncode == 0, "swaks status %d: %r" % (result.returncode, result.stdout[-300:]))
    mail = os.path.join(os.path.dirname(box.folder), "curl.eml")
    with open(mail, "wb") as f:
        f.write(b"To: friend@example.net\r\nSubject: From curl\r\n\r\nhello\r\n")
    result = run(["curl", "-sS", "smtp://127.0.0.1:%d" % agent.smtp_port, "--mail-from", ADDRESS,
                  "--mail-rcpt", "friend@example.net", "--upload-file", mail])
    check(result.returncode == 0, "curl smtp status %d: %r" % (result.returncode, result.stderr))
    subjects = [box.read("OUT", 0).startswith(b"RCPT TO: first.last+tag@example.co.uk\r\n")
                and b"Subject: From swaks" in box.read("OUT", 0),
                box.read("OUT", 1) == b"RCPT TO: friend@example.net\r\n"
                b"To: friend@example.net\r\nSubject: From curl\r\n\r\nhello"]
    check(subjects == [True, True], "swaks and curl messages: %r" % box.names("OUT"))

    # With every OUT number taken, RCPT TO is refused and the session goes on.
    box.clear("OUT")
    for n in range(8192):
        open(box.path("OUT", n), "wb").close()
    sock = raw_smtp(agent)
    sock.sendall(b"MAIL FROM:<user@example.com>\r\n")
    smtp_reply(sock)
    sock.sendall(b"RCPT TO:<friend@example.net>\r\n")
    check(smtp_reply(sock).startswith(b"452 "), "a full OUT folder")
    sock.sendall(b"NOOP\r\n")
    check(smtp_reply(sock) == b"250 OK\r\n", "the session goes on after 452")
    sock.close()
    box.clear("OUT")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillgated", required=True)
    parser.add_argument("--qgctl", required=True)
    args, _ = parser.parse_known_args()

    with tempfile.TemporaryDirectory() as root:
        home = os.path.join(root, "home")
        box = Box(home, add_box(args.qgctl, home, ADDRESS, USER, PASSWORD))
        second = Box(home, add_box(args.qgctl, home, SECOND_ADDRESS, SECOND_USER, "secret2"))
        stderr_path = os.path.join(root, "agent.stderr")
        begun = time.monotonic()
        with Agent(args.quillgated, home, stderr_path) as agent:
            poplib_cases(agent, box)
            raw_pop3_cases(agent, box)
            two_boxes_cases(agent, box, second)
            neomutt_cases(root, agent, box)
            curl_pop3_cases(agent, box)
            fetchmail_cases(root, agent, box, args.qgctl, home)
            smtp_cases(agent, box, home, args.qgctl)
            status = agent.stop()
        check(status == 0, "the agent exited %s" % status)
        with open(stderr_path) as f:
            said = without_check_reports(f.read())
        # One line per refused log-in (the cases try wrong passwords), nothing else.
        other = [line for line in said.splitlines() if "local POP3 log-in refused" not in line]
        check(said != "" and not other,
              "the agent should say only its refused log-ins, said: %r" % said)
        print("took %.1f s" % (time.monotonic() - begun))

    return finish()


if __name__ == "__main__":
    sys.exit(main())
