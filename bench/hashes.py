#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times modsurvey --hashes on a large image against sha256sum, and the
JSON of the typical DLLs against another build's (the cost of the analyst's
members when --hashes is off).

    bench/hashes.py [--build DIR] [--base DIR] [--size MB] [--rounds N]

The large image is samples/sample.dll followed by SIZE MB of random bytes
(an overlay), written once to a temporary folder and read from the page
cache. The target: `modsurvey --hashes --json` at most sha256sum's time plus
20% (both read every byte; ours computes MD5, SHA-1 and SHA-256 of the file,
the Authenticode hash, the entropies and the checksum in that time).

With --base (the build directory of an earlier commit), `modsurvey --json`
of the typical DLLs of the corpus cache is timed with both builds: the
members that cost nothing but the certificate table, the overlay and the
anomalies should stay within 10%.
"""

import argparse
import os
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
TYPICAL = ["dotnet__clretwrc.dll", "electron-winstaller__Setup.exe", "wine__kernelbase.dll", "7zip__7-zip32.dll"]


def median_time(argv, rounds, repeat=1):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(repeat):
            subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append((time.perf_counter() - start) / repeat)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--base")
    parser.add_argument("--size", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    ours = os.path.join(args.build, "modsurvey")
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "large.dll")
        with open(image, "wb") as f:
            f.write(open(os.path.join(ROOT, "samples", "sample.dll"), "rb").read())
            f.write(os.urandom(args.size << 20))
        subprocess.run(["cat", image], stdout=subprocess.DEVNULL)  # into the page cache
        reference = median_time(["sha256sum", image], args.rounds)
        hashes = median_time([ours, "--hashes", "--json", image], args.rounds)
        print("%-44s %8.3f s" % ("sha256sum, %d MB" % args.size, reference))
        print("%-44s %8.3f s  %.2fx  (target: at most 1.20x)" % ("modsurvey --hashes --json", hashes,
                                                                  hashes / reference))
    if args.base:
        base = os.path.join(args.base, "modsurvey")
        files = [os.path.join(CORPUS, f) for f in TYPICAL if os.path.exists(os.path.join(CORPUS, f))]
        if not files:
            print("no typical DLLs in", CORPUS)
            return 0
        then = median_time([base, "--json"] + files, args.rounds, repeat=20)
        now = median_time([ours, "--json"] + files, args.rounds, repeat=20)
        print("%-44s %8.4f s" % ("--json of the typical DLLs, base", then))
        print("%-44s %8.4f s  %.2fx  (target: at most 1.10x)" % ("--json of the typical DLLs, now", now, now / then))
    return 0


if __name__ == "__main__":
    sys.exit(main())
