#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the ratios in which the speed goals of the reports are stated, all
in one run: each program against the floor of the same bytes, the JSON of
dllneeds against its text, and both programs against the general PE tools.

    bench/floor.py [--build DIR] [--images DIR] [--typical FILE ...]
                   [--corpus DIR] [--out DIR | --dev-null] [--seconds S]
                   [--min-rounds N] [--only TEXT] [--no-peers]
                   [--save FILE] [--baseline FILE]

The floor of a report is bench/floor.cpp (built here with g++ -O2 -static
into bench/build/ on first use): a static program that maps the report, made
beforehand by the command itself, and writes it to standard output. It pays
what any program that prints these bytes pays: the start of a process, the
pages of the bytes, the writes. Program and floor write to the same kind of
file: a file in a tmpfs folder (--out, default /dev/shm), truncated by each
run, or /dev/null with --dev-null.

Every figure is a ratio of two commands timed in pairs: a round runs both
once, back to back, the first of the pair alternating from round to round
(A B, B A, ...), and the ratio of the round is A's time over B's. The figure
printed is the median of the rounds' ratios, with the middle half of them
beside it, so that a burst of load elsewhere on a shared machine spoils a
round or two rather than the figure. The processor ratio is that of user
plus system time (wait4), which varies less with the machine's load. Each
pair gets about --seconds of rounds, at least --min-rounds of them.

The goals, printed beside each ratio:
  - the heavy shapes of bench/ (exports 65535x200000, imports 200x250,
    resources-wide, with -r), text and JSON: at most 1.8 times the floor;
  - dllneeds --json on imports 200x250: at most 1.3 times its text;
  - typical DLLs with -r: at most 1.3 times the floor;
  - the corpus in one call with -r: at most 1.15 times the floor;
  - against objdump -p, readpe -f json and llvm-readobj: no worse than
    before. --save writes the figures of a run as JSON, --baseline reads
    such a file and prints its ratios beside this run's, marking a row
    whose ratios of wall and of processor time are both more than 5 %
    above the ones before (a burst of load moves the wall time alone).

The typical DLLs and the corpus come from the cache of the corpus fetch
script ($CORPUS_CACHE/files, CORPUS_CACHE defaulting to
${XDG_CACHE_HOME:-$HOME/.cache}/pe32-corpus), else from samples/.
"""

import argparse
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(os.environ.get("CORPUS_CACHE") or
                      os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"),
                                   "pe32-corpus"), "files")
TYPICAL = ["dotnet__clretwrc.dll", "electron-winstaller__Setup.exe"]
HEAVY = [("exports-65535x200000.dll", "exports 65535x200000"),
         ("imports-200x250.dll", "imports 200x250"),
         ("resources-wide.dll", "resources-wide")]
# The peer of modsurvey -r that reads the same tables: the headers, the
# sections, the imports, the exports, the resources and the relocations.
LLVM_READOBJ_OPTIONS = ["--file-headers", "--section-headers", "--coff-imports", "--coff-exports",
                        "--coff-resources", "--coff-basereloc"]
SECTIONS = {
    "heavy": "The heavy shapes, -r, against the floor of the same bytes (goal: 1.8)",
    "dllneeds": "dllneeds --json against its text (goal: 1.3), and both against the floor",
    "typical": "Typical DLLs, -r, against the floor (goal: 1.3)",
    "corpus": "The corpus in one call against the floor (goal: 1.15 for the text)",
    "large": "The image of all the shapes, 85 MB (no goal)",
    "peers": "Against the general PE tools (goal: no worse than before)",
}
MAX_ROUNDS = 400
WORSE = 1.05  # a ratio this much above the baseline's, in wall and processor time, is marked


def build_floor():
    """The path of the floor program, compiled when it is missing or older
    than its source; and how it was linked."""
    source = os.path.join(HERE, "floor.cpp")
    binary = os.path.join(HERE, "build", "floor")
    compiler = os.environ.get("CXX") or "g++"
    if os.path.exists(binary) and os.path.getmtime(binary) >= os.path.getmtime(source):
        return binary, "static" if is_static(binary) else "dynamic"
    os.makedirs(os.path.dirname(binary), exist_ok=True)
    base = [compiler, "-std=c++20", "-O2", "-Wall", "-Wextra", "-o", binary, source]
    if subprocess.run(base[:1] + ["-static"] + base[1:]).returncode == 0:
        return binary, "static"
    print("floor: no static C library to link with; the floor is linked dynamically and pays the loader",
          file=sys.stderr)
    subprocess.run(base, check=True)
    return binary, "dynamic"


def is_static(binary):
    with open(binary, "rb") as f:
        return b"ld-linux" not in f.read(4096)


class Runner:
    """Runs commands with their standard output in one sink: a file of their
    own in a folder, or /dev/null."""

    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def sink(self):
        if self.folder is None:
            return "/dev/null"
        self.count += 1
        return os.path.join(self.folder, "out-%d" % self.count)

    @staticmethod
    def run(argv, out):
        """Wall time, processor time (user and system) and exit status of one
        run of argv with standard output to the file out."""
        actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 1, out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
                   (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
        return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)

    def paired(self, a, b, seconds, min_rounds):
        """Times a against b in alternating pairs; the medians of each one's
        times and of the rounds' ratios."""
        out_a, out_b = self.sink(), self.sink()
        wall_a, _, status_a = self.run(a, out_a)  # the first runs warm the page cache
        wall_b, _, status_b = self.run(b, out_b)
        for argv, status in ((a, status_a), (b, status_b)):
            if status < 0:
                sys.exit("%s: killed by signal %d" % (" ".join(argv[:3]), -status))
            if status > 0:
                # A run that stopped early times less work than the row says.
                print("warning: %s ... exited with status %d" % (" ".join(argv[:3]), status), file=sys.stderr)
        once = wall_a + wall_b
        rounds = max(min_rounds if once < 1.0 else min(min_rounds, 5), min(MAX_ROUNDS, int(seconds / once)))
        times_a, times_b, ratios, cpu_ratios = [], [], [], []
        for i in range(rounds):
            if i % 2 == 0:
                ta, ca, _ = self.run(a, out_a)
                tb, cb, _ = self.run(b, out_b)
            else:
                tb, cb, _ = self.run(b, out_b)
                ta, ca, _ = self.run(a, out_a)
            times_a.append(ta)
            times_b.append(tb)
            ratios.append(ta / tb)
            if ca > 0 and cb > 0:
                cpu_ratios.append(ca / cb)
        for out in (out_a, out_b):
            if out != "/dev/null":
                os.unlink(out)
        quartiles = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
        return {"a_ms": statistics.median(times_a) * 1000, "b_ms": statistics.median(times_b) * 1000,
                "ratio": statistics.median(ratios), "q1": quartiles[0], "q3": quartiles[2],
                "cpu_ratio": statistics.median(cpu_ratios) if cpu_ratios else None, "rounds": rounds,
                "status": status_a}


def report_of(runner, argv, folder):
    """Runs argv once into a file of the folder: the report that the floor writes."""
    fd, path = tempfile.mkstemp(prefix="report-", dir=folder)
    os.close(fd)
    _, _, status = runner.run(argv, path)
    if status < 0:
        sys.exit("%s: killed by signal %d" % (" ".join(argv[:3]), -status))
    return path, os.path.getsize(path)


def megabytes(size):
    return "%.1f MB" % (size / 1e6) if size >= 100000 else "%.0f KB" % (size / 1e3)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="build tree with modsurvey, dllneeds")
    parser.add_argument("--images", default=os.path.join(HERE, "images"), help="where the images are generated")
    parser.add_argument("--typical", nargs="*", help="typical DLLs (default: two of the corpus cache, else samples/)")
    parser.add_argument("--corpus", help="folder of images surveyed in one call (default: the corpus cache, "
                        "else samples/)")
    parser.add_argument("--out", default="/dev/shm", help="tmpfs folder that program and floor write to")
    parser.add_argument("--dev-null", action="store_true", help="write to /dev/null instead of a tmpfs file")
    parser.add_argument("--seconds", type=float, default=4.0, help="time spent on the rounds of each pair")
    parser.add_argument("--min-rounds", type=int, default=21, help="fewest rounds of each pair")
    parser.add_argument("--only", help="only the rows whose label holds this text")
    parser.add_argument("--no-peers", action="store_true", help="leave out the general PE tools")
    parser.add_argument("--save", help="write this run's figures to this JSON file")
    parser.add_argument("--baseline", help="a file of --save: print its ratios beside this run's")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    modsurvey, dllneeds = os.path.join(build, "modsurvey"), os.path.join(build, "dllneeds")
    for program in (modsurvey, dllneeds):
        if not os.access(program, os.X_OK):
            sys.exit("%s not found: build first (cmake --preset default && cmake --build --preset default)" % program)
    subprocess.run([sys.executable, os.path.join(HERE, "make_images.py"), args.images], check=True,
                   stdout=subprocess.DEVNULL)
    floor, linked = build_floor()
    image = lambda name: os.path.join(args.images, name)

    samples = sorted(glob.glob(os.path.join(ROOT, "samples", "*.dll")) + glob.glob(os.path.join(ROOT, "samples", "*.exe")))
    typical = args.typical
    if typical is None:
        typical = [os.path.join(CORPUS, f) for f in TYPICAL if os.path.exists(os.path.join(CORPUS, f))] or samples[:2]
    if args.corpus or os.path.isdir(CORPUS):
        corpus = sorted(p for p in glob.glob(os.path.join(args.corpus or CORPUS, "*")) if os.path.isfile(p))
    else:
        corpus = samples

    peers = {}
    if not args.no_peers:
        for name in ("objdump", "readpe", "llvm-readobj"):
            path = shutil.which(name)
            if path:
                peers[name] = path

    # (section, label, command, against: "floor" or a command, goal or None)
    rows = []
    for name, label in HEAVY:
        rows.append(("heavy", label + " text", [modsurvey, "-r", image(name)], "floor", 1.8))
        rows.append(("heavy", label + " JSON", [modsurvey, "-r", "--json", image(name)], "floor", 1.8))
    imports = image("imports-200x250.dll")
    rows.append(("dllneeds", "imports 200x250 dllneeds --json / its text", [dllneeds, "--json", imports],
                 [dllneeds, imports], 1.3))
    rows.append(("dllneeds", "imports 200x250 dllneeds text", [dllneeds, imports], "floor", None))
    rows.append(("dllneeds", "imports 200x250 dllneeds --json", [dllneeds, "--json", imports], "floor", None))
    for path in typical:
        rows.append(("typical", "typical " + os.path.basename(path) + " -r", [modsurvey, "-r", path], "floor", 1.3))
    if corpus:
        what = "corpus %d files, %s" % (len(corpus), megabytes(sum(os.path.getsize(p) for p in corpus)))
        rows.append(("corpus", what + ", -r -k", [modsurvey, "-k", "-r"] + corpus, "floor", 1.15))
        rows.append(("corpus", what + ", -r -k --json", [modsurvey, "-k", "-r", "--json"] + corpus, "floor", None))
    everything = image("everything.dll")
    rows.append(("large", "everything -r text", [modsurvey, "-r", everything], "floor", None))
    rows.append(("large", "everything -r --json / its text", [modsurvey, "-r", "--json", everything],
                 [modsurvey, "-r", everything], None))
    for path, label in [(p, "typical " + os.path.basename(p)) for p in typical] + [(image(n), l) for n, l in HEAVY]:
        if "objdump" in peers:
            rows.append(("peers", label + " -r / objdump -p", [modsurvey, "-r", path], [peers["objdump"], "-p", path],
                         "baseline"))
        if "readpe" in peers:
            rows.append(("peers", label + " -r --json / readpe -f json", [modsurvey, "-r", "--json", path],
                         [peers["readpe"], "-f", "json", path], "baseline"))
        if "llvm-readobj" in peers:
            rows.append(("peers", label + " -r / llvm-readobj", [modsurvey, "-r", path],
                         [peers["llvm-readobj"]] + LLVM_READOBJ_OPTIONS + [path], "baseline"))
    if args.only:
        rows = [r for r in rows if args.only in r[1]]

    baseline = {}
    if args.baseline:
        with open(args.baseline) as f:
            baseline = {r["label"]: (r["ratio"], r["cpu_ratio"]) for r in json.load(f)["rows"]}

    folder = None if args.dev_null else tempfile.mkdtemp(prefix="pe32-floor-", dir=args.out)
    reports = tempfile.mkdtemp(prefix="pe32-floor-reports-", dir=args.out)  # in memory either way
    runner = Runner(folder)
    print("machine: %d CPUs, %s; load average %.1f" % (os.cpu_count(), cpu_model(), os.getloadavg()[0]))
    print("floor: %s (g++ -O2, linked %s) mapping the report made beforehand; both write to %s" %
          (os.path.relpath(floor, ROOT), linked, "/dev/null" if folder is None else "a file in " + args.out))
    print("peers: %s" % (", ".join("%s (%s)" % (n, version(n, p)) for n, p in peers.items()) or "none"))
    print("each ratio: the median of the rounds' ratios (A then B, B then A, ...), the middle half beside it")
    header = ("| workload | ms | against | ms | ratio | middle half | processor | rounds | goal |" +
              (" before (wall, processor) |" if baseline else ""))
    results = []
    section = None
    try:
        for sect, label, ours, against, goal in rows:
            if sect != section:
                section = sect
                print("\n%s; load average %.1f:\n\n%s" % (SECTIONS[sect], os.getloadavg()[0], header))
                print("|" + "---|" * (header.count("|") - 1))
            if against == "floor":
                report, size = report_of(runner, ours, reports)
                theirs, against_label = [floor, report], "floor, " + megabytes(size)
            else:
                report, theirs = None, against
                against_label = os.path.basename(theirs[0]) + " " + " ".join(
                    a for a in theirs[1:-1] if a not in LLVM_READOBJ_OPTIONS)
            m = runner.paired(ours, theirs, args.seconds, args.min_rounds)
            if report:
                os.unlink(report)
            if goal == "baseline":
                goal_text = "-" if label not in baseline else "WORSE" if worse(m, baseline[label]) else "no worse"
            elif goal is None:
                goal_text = "-"
            else:
                goal_text = "%.2f %s" % (goal, "met" if m["ratio"] <= goal else "OVER")
            line = "| %s | %.2f | %s | %.2f | %.3f | %.3f-%.3f | %s | %d | %s |" % (
                label, m["a_ms"], against_label.strip(), m["b_ms"], m["ratio"], m["q1"], m["q3"],
                "-" if m["cpu_ratio"] is None else "%.3f" % m["cpu_ratio"], m["rounds"], goal_text)
            if baseline:
                before = baseline.get(label)
                line += " %s |" % ("-" if before is None else "%.3f, %s" % (
                    before[0], "-" if before[1] is None else "%.3f" % before[1]))
            print(line)
            sys.stdout.flush()
            results.append(dict(m, label=label, against=against_label.strip(), goal=goal, load=os.getloadavg()[0]))
    finally:
        shutil.rmtree(reports, ignore_errors=True)
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
    print("\nload average at the end: %.1f" % os.getloadavg()[0])
    if args.save:
        with open(args.save, "w") as f:
            json.dump({"machine": cpu_model(), "cpus": os.cpu_count(), "build": build,
                       "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "rows": results}, f, indent=1)
            f.write("\n")


def worse(now, before):
    """Whether both ratios of a row, of wall and of processor time, are
    above the ones before by more than WORSE."""
    wall, processor = before
    if now["ratio"] <= wall * WORSE:
        return False
    return now["cpu_ratio"] is None or processor is None or now["cpu_ratio"] > processor * WORSE


def version(name, path):
    flag = "--version" if name != "readpe" else "-V"
    try:
        out = subprocess.run([path, flag], capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired):
        return "?"
    for line in out.splitlines():
        words = [w for w in line.split() if w[:1].isdigit()]
        if words:
            return words[-1] if name == "objdump" else words[0]
    return "?"


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


if __name__ == "__main__":
    main()
