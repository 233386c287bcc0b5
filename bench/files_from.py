#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The memory of a run over a long list of names (--files-from -): each
# program is fed 1,000, 10,000 and 100,000 generated names on standard input
# (with -0, as find -print0 writes them) and its peak resident set is
# reported (by GNU time), with the time. The names point at the sample DLL through paths of
# their own (a different number of "./" in front of each), so every name is
# a real file that is reported whole; one name in ten is missing, which
# the run goes on after (--json). A reader that held the list, or any name
# after its report, would grow with the count; the figures should not.
#
#   bench/files_from.py [BUILD]     (default: build)
import os
import shutil
import subprocess
import tempfile
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
sample = "samples/sample.dll"
gnu_time = shutil.which("time", path="/usr/bin:/bin") or sys.exit("needs GNU time (/usr/bin/time, Debian package time)")


def names(count):
    for i in range(count):
        if i % 10 == 9:
            yield b"missing/%d.dll\0" % i
        else:
            yield ("./" * (i % 50) + sample + "\0").encode()


def peak_rss_kib(program, count):
    # GNU time reports the peak resident set of the program itself: a small
    # parent, so that what the program started from (a fork of its parent)
    # does not count. The names are written as the program reads them.
    start = time.monotonic()
    figures = tempfile.NamedTemporaryFile(mode="r")
    child = subprocess.Popen(
        [gnu_time, "-o", figures.name, "-f", "%M %x", os.path.join(build, program), "--json", "-0", "--files-from",
         "-"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=root)
    batch = []
    for name in names(count):
        batch.append(name)
        if len(batch) == 1000:
            child.stdin.write(b"".join(batch))
            batch = []
    child.stdin.write(b"".join(batch))
    child.stdin.close()
    child.wait()
    last = figures.read().strip().split("\n")[-1].split()
    return int(last[0]), int(last[1]), time.monotonic() - start


def main():
    print("%-10s %9s %12s %8s %7s" % ("program", "names", "peak RSS", "status", "time"))
    for program in ("modsurvey", "dllneeds"):
        for count in (1000, 10000, 100000):
            rss, status, seconds = peak_rss_kib(program, count)
            print("%-10s %9d %8d KiB %8d %6.2fs" % (program, count, rss, status, seconds))


if __name__ == "__main__":
    main()
