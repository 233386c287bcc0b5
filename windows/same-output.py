#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Do the Windows programs under Wine print what the Linux programs print?

usage: windows/same-output.py [--linux DIR] [--windows DIR] [--timeout S] [--jobs N] [--show-names N]
                              [IMAGE|FOLDER ...]

Runs `modsurvey -r FILE` and `dllneeds -d FILE` with the Linux build (default
build/) and with the Windows build under Wine (default build-windows/, its
Wine prefix and cmake/wine-run.sh) over the images given, by default the
project's samples, the images under tests/ and, when it is there, the corpus
cache of ../shared/corpus/fetch.sh (CORPUS_CACHE, else
$XDG_CACHE_HOME/pe32-corpus, else ~/.cache/pe32-corpus). Files are named
relative to the project's top, as typed, so the filename lines agree.

Standard output and exit status must be the same, byte for byte, except for
the names that each platform gives to languages: in a resource leaf line the
"LANGUAGE (COUNTRY)" text before ", N bytes from", and in the version report
the name on a translation's "- NAME" line. Such lines must agree in all else.
A report cut short by its budget counts the bytes that it prints, names
included: after a line that differed in names alone, the two may be cut at
different places, so the rest of a report that both end with the cut line
need not agree (the files that it applies to are counted).
Prints each file that differs (and its first differing lines), then
"N passed, M failed" and how many lines differed in names alone; exits 1 on
any difference.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEAF_TAIL = re.compile(rb", -?[0-9]+ bytes from (0x[0-9a-f]+|0), codepage 0x[0-9a-f]{4,}$")
NAMES = re.compile(rb"^.* \(.*\)$")
CHUNK = 1 << 20
REPORT_CUT = b"!! report cut: the file would print far more than its size !!\n"
SHOWN = {}  # how many more lines that differ in names alone to show (--show-names)


def names_alone(a, b, in_version_part):
    """Whether lines a and b differ in a language name alone."""
    if in_version_part:
        return a.startswith(b"- ") and b.startswith(b"- ")
    ta, tb = LEAF_TAIL.search(a), LEAF_TAIL.search(b)
    if not ta or not tb or a[ta.start():] != b[tb.start():]:
        return False
    a, b = a[:ta.start()], b[:tb.start()]
    common = os.path.commonprefix([a, b])
    cut = common.rfind(b", ")
    if cut < 0 or a[:cut] != b[:cut]:
        return False
    return bool(NAMES.match(a[cut + 2:])) and bool(NAMES.match(b[cut + 2:]))


class Stream:
    """A program's standard output, read in large pieces; buf[pos:] is unread."""

    def __init__(self, pipe):
        self.pipe, self.buf, self.pos, self.done = pipe, b"", 0, False

    def available(self):
        return len(self.buf) - self.pos

    def fill(self):
        if self.done or self.available() >= CHUNK:
            return
        piece = self.pipe.read(CHUNK)
        self.buf, self.pos = self.buf[self.pos:] + piece, 0
        if not piece:
            self.done = True

    def line(self):
        """The next line (with its newline, if any), reading on as needed."""
        while True:
            end = self.buf.find(b"\n", self.pos)
            if end >= 0 or self.done:
                end = end + 1 if end >= 0 else len(self.buf)
                line, self.pos = self.buf[self.pos:end], end
                return line
            piece = self.pipe.read(CHUNK)
            self.buf, self.pos = self.buf[self.pos:] + piece, 0
            if not piece:
                self.done = True


def common_length(a, b, n):
    """How many of the next n unread bytes of a and b are the same. The
    window doubles from 4 KiB until it holds a difference, so the work follows
    the distance to the next difference."""
    def same(k):
        return a.buf[a.pos:a.pos + k] == b.buf[b.pos:b.pos + k]

    low, window = 0, 4096
    while True:
        high = min(n, low + window)
        if not same(high):
            break
        if high == n:
            return n
        low, window = high, window * 2
    while high - low > 1:  # same(low) and not same(high)
        mid = (low + high) // 2
        if same(mid):
            low = mid
        else:
            high = mid
    return low


def compare_streams(linux, windows):
    """(the first difference as text, or "", count of lines that differ in
    names alone)."""
    a, b = Stream(linux), Stream(windows)
    named = 0
    in_version = False
    while True:
        a.fill()
        b.fill()
        n = common_length(a, b, min(a.available(), b.available()))
        cut = a.buf.rfind(b"\n", a.pos, a.pos + n) + 1
        if cut:
            consumed = cut - a.pos
            if not in_version and (a.buf.find(b"\nVersion Info:\n", a.pos, cut) >= 0 or
                                   a.buf.startswith(b"Version Info:\n", a.pos)):
                in_version = True
            a.pos, b.pos = cut, b.pos + consumed
            continue
        if a.done and b.done and not a.available() and not b.available():
            return "", named
        la, lb = a.line(), b.line()
        if la == lb:
            in_version = in_version or la == b"Version Info:\n"
            continue
        if la.endswith(b"\n") and lb.endswith(b"\n") and names_alone(la[:-1], lb[:-1], in_version):
            named += 1
            if SHOWN.get("left", 0) > 0:
                SHOWN["left"] -= 1
                sys.stderr.write("names: %r\n       %r\n" % (la[:-1].strip(), lb[:-1].strip()))
            continue
        if named and ends_with_the_cut(a, la) and ends_with_the_cut(b, lb):
            SHOWN["cut"] = SHOWN.get("cut", 0) + 1
            return "", named
        return ("    linux:   %r\n    windows: %r\n" % (la[:200], lb[:200])), named


def ends_with_the_cut(stream, line):
    """Reads the stream to its end: whether its last line, from `line` on, is the cut line."""
    last = line
    while not (stream.done and not stream.available()):
        line = stream.line()
        if line:
            last = line
    return last == REPORT_CUT


def run_both(command_linux, command_windows, timeout):
    linux = subprocess.Popen(command_linux, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=TOP)
    windows = subprocess.Popen(command_windows, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=TOP)
    result = {}

    def compare():
        result["diff"], result["named"] = compare_streams(linux.stdout, windows.stdout)

    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        future = pool.submit(compare)
        try:
            future.result(timeout=timeout)
        except concurrent.futures.TimeoutError:
            linux.kill()
            windows.kill()
            future.result()
            result["diff"] = "    timed out after %d s\n" % timeout
    for process in (linux, windows):
        process.stdout.close()
        process.wait()
    if not result["diff"] and linux.returncode != windows.returncode:
        result["diff"] = "    exit status: linux %d, windows %d\n" % (linux.returncode, windows.returncode)
    return result["diff"], result.get("named", 0)


def images(paths):
    found = []
    for path in paths:
        if os.path.isfile(path):
            candidates = [path]
        elif os.path.isdir(path):
            candidates = sorted(os.path.join(d, f) for d, _, names in os.walk(path) for f in names)
        else:
            continue
        for candidate in candidates:
            try:
                with open(candidate, "rb") as f:
                    if f.read(2) == b"MZ":
                        found.append(os.path.relpath(candidate, TOP) if not os.path.isabs(path) else candidate)
            except OSError:
                pass
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--linux", default=os.path.join(TOP, "build"))
    parser.add_argument("--windows", default=os.path.join(TOP, "build-windows"))
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--show-names", type=int, default=0, help="show the first N lines that differ in names alone")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    SHOWN["left"] = args.show_names

    paths = args.paths
    if not paths:
        cache = os.environ.get("CORPUS_CACHE") or os.path.join(
            os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "pe32-corpus")
        paths = ["samples", "tests", os.path.join(cache, "files")]
    args.linux, args.windows = os.path.abspath(args.linux), os.path.abspath(args.windows)
    os.chdir(TOP)
    files = images(paths)
    wine_run = [os.path.join(TOP, "cmake", "wine-run.sh"), "--prefix", os.path.join(args.windows, "wineprefix")]
    for program in ("modsurvey", "dllneeds"):
        for path in (os.path.join(args.linux, program), os.path.join(args.windows, program + ".exe")):
            if not os.path.isfile(path):
                sys.exit("same-output.py: %s is missing: build both presets first" % path)
    subprocess.run(wine_run + ["--start"], check=True)

    def check(file):
        report, named = "", 0
        for program, option in (("modsurvey", "-r"), ("dllneeds", "-d")):
            diff, n = run_both([os.path.join(args.linux, program), option, file],
                               wine_run + [os.path.join(args.windows, program + ".exe"), option, file], args.timeout)
            named += n
            if diff:
                report += "differs: %s %s %s\n%s" % (program, option, file, diff)
        return report, named

    passed = failed = named = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for report, n in pool.map(check, files):
                named += n
                if report:
                    failed += 1
                    sys.stdout.write(report)
                else:
                    passed += 1
    finally:
        subprocess.run(wine_run + ["--stop"])
    print("lines that differ in language names alone: %d" % named)
    print("reports cut at different places after such lines: %d" % SHOWN.get("cut", 0))
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
