#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times modsurvey and dllneeds against general PE tools on the benchmark
images, side by side in one run, and prints the medians and the ratios.

    bench/run.py [--build DIR] [--images DIR] [--typical FILE ...] [--rounds N]
                 [--only TEXT] [--no-hyperfine] [--goals [FLOOR_OPTION ...]]

--goals runs bench/floor.py instead, with the same --build, --images,
--typical and --only and any options after it: the goals' ratios, each
program against the floor of the same bytes, in paired rounds.

The JSON rows (--json) compare the JSON of the large images with our own
text report of them, and that of the typical DLLs with `readpe -f json`.

The typical DLLs come from the cache of the corpus fetch script:
$CORPUS_CACHE/files, CORPUS_CACHE defaulting to
${XDG_CACHE_HOME:-$HOME/.cache}/pe32-corpus.

Every command's output goes to /dev/null. The commands of one workload take
turns: with hyperfine each round runs a few timed runs of every command in
turn, without it a plain loop runs each command once per turn; the figures
are the medians over all rounds. The peers are `objdump -p` and, for import
listings, `readpe -i` (package pev), each left out when it is not installed.

The floor of a workload is the time to read the image and the bytes of our
report (`cat image report >/dev/null`): what any program has to spend to read
the input and hand over its output. Peak memory is the maximum resident set of
one run of ours, beside the size of the file.
"""

import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The corpus cache, named as the corpus fetch script names it.
CORPUS = os.path.join(os.environ.get("CORPUS_CACHE") or
                      os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"),
                                   "pe32-corpus"), "files")
TYPICAL = ["dotnet__clretwrc.dll", "electron-winstaller__Setup.exe"]


def median_times(commands, rounds, runs, use_hyperfine, warmup=1):
    """The median wall time in seconds of each command (a list of argv)."""
    times = [[] for _ in commands]
    for _ in range(rounds):
        if use_hyperfine:
            with tempfile.NamedTemporaryFile(suffix=".json") as out:
                subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", str(warmup),
                                "--runs", str(runs), "--export-json", out.name]
                               + [shlex.join(c) for c in commands],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                results = json.load(open(out.name))["results"]
            for i, r in enumerate(results):
                times[i] += r["times"]
        else:
            for _ in range(runs):
                for i, c in enumerate(commands):
                    start = time.perf_counter()
                    subprocess.run(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    times[i].append(time.perf_counter() - start)
    return [statistics.median(t) for t in times]


def peak_rss_kib(command):
    """The maximum resident set of one run, in KiB, as GNU time reports it
    (a child forked from this process would count this interpreter's pages
    too), or None without /usr/bin/time."""
    if not os.access("/usr/bin/time", os.X_OK):
        return None
    with tempfile.NamedTemporaryFile(mode="r") as out:
        subprocess.run(["/usr/bin/time", "-o", out.name, "-f", "%M"] + command,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(out.read().split()[-1])


def ms(seconds):
    return "%.2f" % (seconds * 1000)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="build tree with modsurvey, dllneeds")
    parser.add_argument("--images", default=os.path.join(HERE, "images"), help="where the images are generated")
    parser.add_argument("--typical", nargs="*", help="typical DLLs to time (default: two from the local corpus)")
    parser.add_argument("--rounds", type=int, default=5, help="fewest rounds of turns per workload")
    parser.add_argument("--no-hyperfine", action="store_true", help="time with the plain loop")
    parser.add_argument("--only", help="time only the workloads whose label holds this text")
    parser.add_argument("--goals", nargs=argparse.REMAINDER,
                        help="run bench/floor.py (the goals' ratios) with these further options")
    args = parser.parse_args()
    if args.goals is not None:
        command = [sys.executable, os.path.join(HERE, "floor.py"), "--build", args.build, "--images", args.images]
        if args.typical is not None:
            command += ["--typical"] + args.typical
        if args.only:
            command += ["--only", args.only]
        sys.exit(subprocess.run(command + args.goals).returncode)

    args.build = os.path.abspath(args.build)
    modsurvey = os.path.join(args.build, "modsurvey")
    dllneeds = os.path.join(args.build, "dllneeds")
    for program in (modsurvey, dllneeds):
        if not os.access(program, os.X_OK):
            sys.exit("%s not found: build first (cmake --preset default && cmake --build --preset default)" % program)
    subprocess.run([sys.executable, os.path.join(HERE, "make_images.py"), args.images], check=True)

    objdump = shutil.which("objdump")
    readpe = shutil.which("readpe")
    use_hyperfine = shutil.which("hyperfine") is not None and not args.no_hyperfine

    typical = args.typical
    if typical is None:
        typical = [os.path.join(CORPUS, f) for f in TYPICAL if os.path.exists(os.path.join(CORPUS, f))]
    image = lambda name: os.path.join(args.images, name)

    # (label, our command, peer, peer command)
    workloads = []
    for path in typical:
        workloads.append(("typical: " + os.path.basename(path), [modsurvey, path], "objdump", [objdump, "-p", path]))
    for name, label in [
        ("exports-20000.dll", "20,000 named exports"),
        ("exports-60000.dll", "60,000 named exports"),
        ("exports-65535x200000.dll", "65,535 slots, 200,000 names"),
        ("imports-200x250.dll", "200 modules x 250 imports"),
        ("relocs-1m.dll", "1 million relocations (-r)"),
        ("relocs-5m.dll", "5 million relocations (-r)"),
        ("resources-wide.dll", "10,000 resource leaves"),
        ("resources-deep.dll", "resource tree 200 deep"),
        ("everything.dll", "all of these (-r), 85 MB"),
        ("everything64.dll", "PE32+: all of these (-r), 86 MB"),
    ]:
        workloads.append((label, [modsurvey, "-r", image(name)], "objdump", [objdump, "-p", image(name)]))
    # readpe 0.81 (pev) ends each module's list of a PE32+ image at its first
    # import by ordinal (it tests the 32-bit ordinal bit in 64-bit thunks): of
    # the 250 functions of a module it lists 24, so the PE32+ row below
    # compares unlike work.
    for name, label in [("imports-200x250.dll", "dllneeds: 200 x 250 imports"),
                        ("everything.dll", "dllneeds: all of these"),
                        ("everything64.dll", "PE32+ dllneeds: all of these")]:
        workloads.append((label, [dllneeds, image(name)], "readpe", [readpe, "-i", image(name)]))

    # The JSON (--json): of the large images against our own text of them
    # (the goal: at most twice its time), of the typical DLLs against
    # `readpe -f json` (the goal: at most 0.3 of its time).
    for path in typical:
        workloads.append(("JSON typical: " + os.path.basename(path), [modsurvey, "--json", path], "readpe -f json",
                          [readpe, "-f", "json", path]))
    for name, label in [("everything.dll", "JSON: all of these (-r), 85 MB"),
                        ("everything64.dll", "JSON PE32+: all of these (-r), 86 MB"),
                        ("relocs-5m.dll", "JSON: 5 million relocations (-r)")]:
        workloads.append((label, [modsurvey, "-r", "--json", image(name)], "our text", [modsurvey, "-r", image(name)]))
    workloads.append(("JSON dllneeds: all of these", [dllneeds, "--json", image("everything.dll")], "our text",
                      [dllneeds, image("everything.dll")]))

    if args.only:
        workloads = [w for w in workloads if args.only in w[0]]

    print("machine: %d CPUs, %s; load average %.1f; timing with %s, at least %d rounds" %
          (os.cpu_count(), cpu_model(), os.getloadavg()[0], "hyperfine" if use_hyperfine else "a plain loop",
           args.rounds))
    header = "| workload | ours ms | peer | peer ms | ours / peer | floor ms | peak RSS KiB | file KiB |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for label, ours, peer, theirs in workloads:
        file = ours[-1]
        with tempfile.NamedTemporaryFile() as report:
            subprocess.run(ours, stdout=report, stderr=subprocess.DEVNULL)
            report.flush()
            commands = [ours, ["cat", file, report.name]]
            if theirs[0]:
                commands.append(theirs)
            # Short commands get more runs, about two seconds' worth of the
            # slowest, in rounds of a few runs each: the commands take turns
            # often, so that a burst of load elsewhere meets all of them alike.
            start = time.perf_counter()
            subprocess.run(theirs if theirs[0] else ours, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            once = time.perf_counter() - start
            total = max(args.rounds * 2, min(200, int(2.0 / max(once, 1e-4))))
            rounds = max(args.rounds, (total + 4) // 5)
            runs = (total + rounds - 1) // rounds
            medians = median_times(commands, rounds, runs, use_hyperfine, 1 if once < 0.2 else 0)
        rss = peak_rss_kib(ours)
        rss = "-" if rss is None else str(rss)
        size = os.path.getsize(file) // 1024
        if theirs[0]:
            print("| %s | %s | %s | %s | %.3f | %s | %s | %d |" % (label, ms(medians[0]), peer, ms(medians[2]),
                                                                medians[0] / medians[2], ms(medians[1]), rss, size))
        else:
            print("| %s | %s | %s | - | - | %s | %s | %d |" % (label, ms(medians[0]), peer + " (absent)",
                                                            ms(medians[1]), rss, size))
        sys.stdout.flush()

    # Linear growth: the report of 60,000 exports against that of 20,000.
    if args.only and "exports" not in args.only:
        return
    small, large = median_times([[modsurvey, "-r", image("exports-20000.dll")],
                                 [modsurvey, "-r", image("exports-60000.dll")]], 20, 5, use_hyperfine)
    print("\n60,000 exports / 20,000 exports: %.2f x the time" % (large / small))
    print("load average at the end: %.1f" % os.getloadavg()[0])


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
