#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times the start of modsurvey as each way of linking it gives it, on the
typical DLLs, against objdump -p, and prints the medians and the ratios.

    bench/linking.py [--work DIR] [--typical FILE ...] [--rounds N] [--runs N]

Builds three trees from this source tree (in DIR, by default build-linking/
beside the default build): PE32_LINK=static (everything built in, the
default), static-runtime (the C library shared; libstdc++ and libgcc built
in) and shared (every library shared), each configured like the default
preset. The commands take turns: every round runs each of them a few times
(hyperfine when it is installed), and each figure is the median of all runs.
The report of a typical DLL takes well under a millisecond, so these figures
are mostly the start of the process: the cost of each way of linking.

Wall time on a shared machine varies with its load; the second table gives
the processor time of the same commands (user and system, from wait4), which
varies much less.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from run import CORPUS, TYPICAL, cpu_model, median_times, ms  # noqa: E402

LINKINGS = ["static", "static-runtime", "shared"]


def build(work, linking):
    tree = os.path.join(work, linking)
    subprocess.run(["cmake", "-S", ROOT, "-B", tree, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DPE32_TESTS=OFF",
                    "-DPE32_LINK=" + linking], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", tree, "-j", str(os.cpu_count() or 2), "--target", "modsurvey"],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(tree, "modsurvey")


def cpu_medians(commands, rounds, runs):
    """The median processor time (user + system) in seconds of each command."""
    times = [[] for _ in commands]
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    for _ in range(rounds):
        for i, command in enumerate(commands):
            for _ in range(runs):
                pid = os.posix_spawn(command[0], command, os.environ, file_actions=actions)
                _, _, usage = os.wait4(pid, 0)
                times[i].append(usage.ru_utime + usage.ru_stime)
    return [statistics.median(t) for t in times]


def libraries(program):
    out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    names = [line.split()[0] for line in out.splitlines() if "=>" in line]
    return ", ".join(names) if names else "none"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--work", default=os.path.join(ROOT, "build-linking"), help="where the three trees go")
    parser.add_argument("--typical", nargs="*", help="typical DLLs (default: two from the local corpus)")
    parser.add_argument("--rounds", type=int, default=30, help="rounds of turns")
    parser.add_argument("--runs", type=int, default=20, help="runs of each command per round")
    parser.add_argument("--no-hyperfine", action="store_true", help="time with the plain loop")
    args = parser.parse_args()

    typical = args.typical
    if typical is None:
        typical = [os.path.join(CORPUS, f) for f in TYPICAL if os.path.exists(os.path.join(CORPUS, f))]
    if not typical:
        sys.exit("no typical DLL: give some with --typical")
    objdump = shutil.which("objdump")
    if not objdump:
        sys.exit("objdump is not installed (binutils)")
    use_hyperfine = shutil.which("hyperfine") is not None and not args.no_hyperfine

    programs = [build(args.work, linking) for linking in LINKINGS]
    print("machine: %d CPUs, %s; load average %.1f; timing with %s, %d rounds of %d runs" %
          (os.cpu_count(), cpu_model(), os.getloadavg()[0], "hyperfine" if use_hyperfine else "a plain loop",
           args.rounds, args.runs))
    for linking, program in zip(LINKINGS, programs):
        print("%s: %s KiB, shared libraries: %s" % (linking, os.path.getsize(program) // 1024, libraries(program)))
    header = "| file | " + " | ".join("%s ms | ratio" % l for l in LINKINGS) + " | objdump -p ms |"
    for title, measure in [("wall time", lambda c: median_times(c, args.rounds, args.runs, use_hyperfine, 3)),
                           ("processor time", lambda c: cpu_medians(c, args.rounds, args.runs))]:
        print("\n%s, medians:" % title)
        print(header)
        print("|" + "---|" * (header.count("|") - 1))
        for path in typical:
            commands = [[program, path] for program in programs] + [[objdump, "-p", path]]
            medians = measure(commands)
            peer = medians[-1]
            cells = ["%s | %.3f" % (ms(m), m / peer) for m in medians[:-1]]
            print("| %s | %s | %s |" % (os.path.basename(path), " | ".join(cells), ms(peer)))
            sys.stdout.flush()
    print("load average at the end: %.1f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
