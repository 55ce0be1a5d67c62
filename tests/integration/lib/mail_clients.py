"""Real mail clients run against the agent's local POP3 server: fetchmail,
without an MTA (each message goes to a small delivery program that writes it
into a folder), with its own rc file, id file and pid file."""
import glob
import os
import re
import stat
import subprocess
import sys


def fetchmail(root, port, user, password, keep, target, setup=None):
    """One fetchmail poll of 127.0.0.1:port. setup, when given, is the rc
    file to use, whose mda line is replaced by the delivery into target.
    Returns fetchmail's exit status (0: mail was delivered, 1: there was
    none), its stderr, and the delivered files of target in delivery order."""
    mda = os.path.join(root, "mda.py")
    with open(mda, "w") as f:
        f.write("import os, sys\n"
                "folder = sys.argv[1]\n"
                "n = len(os.listdir(folder))\n"
                "with open(os.path.join(folder, '%03d.eml' % n), 'wb') as out:\n"
                "    out.write(sys.stdin.buffer.read())\n")
    os.makedirs(target, exist_ok=True)
    rc = os.path.join(root, "fetchmailrc")
    deliver = 'mda "%s %s %s"' % (sys.executable, mda, target)
    with open(rc, "w") as f:
        if setup is not None:
            f.write(re.sub(r'mda "[^"]*"', lambda _: deliver, setup))
        else:
            # sslproto '': the local server offers no STLS, which fetchmail asks for.
            f.write('poll 127.0.0.1 protocol pop3 port %d uidl\n'
                    '  user "%s" password "%s" %s\n'
                    "  sslproto ''\n"
                    '  %s\n' % (port, user, password, "keep" if keep else "nokeep", deliver))
    os.chmod(rc, stat.S_IRUSR | stat.S_IWUSR)
    env = dict(os.environ, HOME=root)
    result = subprocess.run(["fetchmail", "--nosyslog", "--fetchmailrc", rc, "--idfile",
                             target + ".ids", "--pidfile", os.path.join(root, "fetchmail.pid")],
                            capture_output=True, timeout=120, env=env)
    return result.returncode, result.stderr, sorted(glob.glob(os.path.join(target, "*.eml")))
