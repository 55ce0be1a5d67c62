#!/usr/bin/env python3
"""Every message of the sample corpus through `qgctl view`: each run must end
with status 0, print the names of exactly the files in its folder (the source
page and the attachment list always among them), and write nothing outside
that folder. Under the asan preset the tool runs with the sanitizers, so a
memory fault on any real message fails here.

Usage: viewer_corpus_test.py --qgctl PATH [--corpus DIR]
(the corpus folder defaults to $QG_CORPUS_DIR)
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from harness import check, finish, scratch_folder  # noqa: E402


def view(qgctl, corpus, work, index, name):
    """qgctl view of one message into WORK/INDEX/pages. File names are
    bytes (Windows-1251 where a name was decoded)."""
    out = os.path.join(work, str(index), "pages")
    os.makedirs(os.path.dirname(out))
    result = subprocess.run([qgctl, "view", os.path.join(corpus, name), "--out", out],
                            capture_output=True, timeout=120)
    return result, out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qgctl", required=True)
    parser.add_argument("--corpus", default=os.environ.get("QG_CORPUS_DIR", ""))
    args, _ = parser.parse_known_args()
    if not os.path.isdir(args.corpus):
        print("FAIL: no corpus folder at %r (set QG_CORPUS_DIR or --corpus)" % args.corpus)
        return 1
    names = sorted(n for n in os.listdir(args.corpus) if n.endswith(".eml"))
    check(len(names) > 0, "the corpus holds no messages")
    with tempfile.TemporaryDirectory(dir=scratch_folder()) as work:
        # Several runs at a time: under the sanitizers each takes a while.
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = list(pool.map(lambda item: view(args.qgctl, args.corpus, work, *item),
                                    enumerate(names)))
        for name, (result, out) in zip(names, results):
            if not check(result.returncode == 0,
                         "%s: status %d: %s" % (name, result.returncode, result.stderr.strip())):
                continue
            printed = result.stdout.split(b"\n")[:-1]
            written = os.listdir(out.encode())
            check(sorted(printed) == sorted(written),
                  "%s: printed %r, folder holds %r" % (name, printed, written))
            check(printed[:1] == [b"tl.htm"] and b"vkl.htm" in printed,
                  "%s: pages %r" % (name, printed))
            check(os.listdir(os.path.dirname(out)) == ["pages"],
                  "%s: wrote beside its folder" % name)
    print("%d messages viewed" % len(names))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
