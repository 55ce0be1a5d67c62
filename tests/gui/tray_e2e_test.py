#!/usr/bin/env python3
"""The desktop program end to end on a virtual display: quillgate --demo with
trayer as the system tray, driven from outside with xdotool as a user would.

The tray icon is found by its window class; a right click opens the menu and
"check mail now" is chosen by keyboard (the fetch shows in the protocol); the
language is switched through the menu while a POP3 client holds a session to
the local server (the session still answers: the workers kept running, and
the menu comes back in Ukrainian); Exit ends the program with status 0,
protocol event 19 and the status bytes in set.log.

Run under xvfb-run (the CTest entry does): needs DISPLAY, trayer and xdotool.

Usage: tray_e2e_test.py --quillgate PATH --qgctl PATH --lang DIR
"""
import argparse
import json
import os
import poplib
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "integration", "lib"))
from harness import check, finish, protocol_types, run, wait_for  # noqa: E402
from local_agent import free_ports, wait_for_port  # noqa: E402

LOGGED_IN = 3      # protocol: the fetcher logged in to a box's server
PROGRAM_END = 19
USER = PASSWORD = "demo"


def xdotool(*args, timeout=20):
    result = run(["xdotool"] + list(args), timeout=timeout)
    return result.stdout.strip() if result.returncode == 0 else None


def record_field(qgctl, home, field):
    """The value of a set.log field as qgctl prints it, or None."""
    result = run([qgctl, "--home", home, "record", "get", os.path.join(home, "set.log"),
                  str(field)])
    if result.returncode != 0:
        return None
    return json.loads(result.stdout)["value"]


def language_text(folder, file_name, number):
    with open(os.path.join(folder, file_name), encoding="utf-8") as f:
        for line in f:
            if line.startswith("%d\t" % number):
                return line.rstrip("\n").split("\t", 1)[1]
    return None


class Desktop:
    def __init__(self, quillgate, home, log_path):
        self.pop3_port, self.smtp_port = free_ports(2)
        self.log = open(log_path, "w")
        env = dict(os.environ, QUILLGATE_OPEN_LOG=os.path.join(home, "opened.txt"))
        self.process = subprocess.Popen(
            [quillgate, "--demo", "--home", home, "--pop3-port", str(self.pop3_port),
             "--smtp-port", str(self.smtp_port)],
            stdout=self.log, stderr=subprocess.STDOUT, env=env)

    def tray_window(self):
        """The visible window of class quillgate: the icon trayer embeds."""
        found = xdotool("search", "--onlyvisible", "--classname", "quillgate")
        if not found:
            return None
        return found.split()[0]

    def open_menu(self, window):
        # The menu is a visible window of its own with the title we look for.
        # A click that arrives while the last menu is still closing is lost,
        # so a busy machine gets a few tries.
        wait_for(lambda: self.menu_title() is None, 5)
        for _ in range(3):
            xdotool("mousemove", "--window", window, "11", "15", "click", "3")
            if wait_for(lambda: self.menu_title() is not None, 8):
                return True
        return False

    def menu_title(self):
        found = xdotool("search", "--onlyvisible", "--name", "^Quillgate: ")
        if not found:
            return None
        return xdotool("getwindowname", found.split()[0])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillgate", required=True)
    parser.add_argument("--qgctl", required=True)
    parser.add_argument("--lang", required=True)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("no DISPLAY: run under xvfb-run")
        return 1

    with tempfile.TemporaryDirectory() as scratch:
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        tray_host = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
             "--height", "32", "--SetDockType", "true", "--transparent", "false"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        desktop = Desktop(args.quillgate, home, os.path.join(scratch, "quillgate.log"))
        try:
            check(wait_for_port(desktop.pop3_port, 30), "the local POP3 server came up")
            window = None
            if wait_for(lambda: desktop.tray_window() is not None, 30):
                window = desktop.tray_window()
            if not check(window is not None, "the tray icon is embedded in trayer"):
                return finish()

            # Check mail now, by keyboard: the first item of the menu.
            check(wait_for(lambda: LOGGED_IN in protocol_types(home), 30),
                  "the start-up fetch logged in to the demo server")
            wait_for(lambda: False, 2)  # let the start-up fetch settle
            before = protocol_types(home).count(LOGGED_IN)
            check(desktop.open_menu(window), "a right click opens the menu")
            english = language_text(args.lang, "en.txt", 153)
            check(desktop.menu_title() == "Quillgate: " + english,
                  "the menu speaks English: %r" % desktop.menu_title())
            xdotool("key", "Down", "Return")
            check(wait_for(lambda: protocol_types(home).count(LOGGED_IN) > before, 20),
                  "check mail now fetched the box again")

            # A POP3 session held across the language switch.
            client = poplib.POP3("127.0.0.1", desktop.pop3_port, timeout=30)
            client.user(USER)
            client.pass_(PASSWORD)
            count_before, _ = client.stat()
            check(desktop.open_menu(window), "the menu opens again")
            # From the bottom: Exit, About, Help, then the language submenu.
            xdotool("key", "Up", "Up", "Up", "Up", "Right", "Down", "Return")
            check(wait_for(lambda: record_field(args.qgctl, home, 1) == ord("u"), 10),
                  "set.log holds the Ukrainian letter")
            try:
                client.noop()
                count_after, _ = client.stat()
                check(count_after == count_before, "the POP3 session still answers")
                client.quit()
            except (poplib.error_proto, OSError) as error:
                check(False, "the POP3 session survived the language switch: %s" % error)
            window = None
            if wait_for(lambda: desktop.tray_window() is not None, 20):
                window = desktop.tray_window()
            check(window is not None, "the tray icon is back after the rebuild")
            if window is not None:
                check(desktop.open_menu(window), "the rebuilt menu opens")
                ukrainian = language_text(args.lang, "uk.txt", 153)
                check(desktop.menu_title() == "Quillgate: " + ukrainian,
                      "the menu speaks Ukrainian: %r" % desktop.menu_title())
                # Exit: the last item.
                xdotool("key", "Up", "Return")
            try:
                status = desktop.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                status = None
            check(status == 0, "Exit ends the program with status 0 (got %r)" % status)
            types = protocol_types(home)
            check(types and types[-1] == PROGRAM_END, "the protocol ends with event 19")
            check(record_field(args.qgctl, home, 10256) is not None,
                  "set.log holds the status bytes (field 10256)")
        finally:
            desktop.stop()
            tray_host.terminate()
            tray_host.wait()
            with open(os.path.join(scratch, "quillgate.log")) as log:
                sys.stdout.write(log.read())
    return finish()


if __name__ == "__main__":
    sys.exit(main())
