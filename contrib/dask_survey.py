#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Survey a list of files on a Dask cluster.

The list (one name a line, or NUL-terminated names with -0) is split into
partitions of consecutive names; each partition is one run of

    modsurvey --json -0 --files-from -

on a worker, with the partition's names on its standard input, and its JSON
Lines go to a file of their own, OUT/part-NNNNN.jsonl, in the order of the
names. The concatenation of the files in the order of their numbers is the
survey of the whole list, one object a name.

The workers read the files and write OUT themselves, so the files and OUT
must be at the same paths on every worker (a shared file system), and
modsurvey must be installed there (or --program names it).

    dask_survey.py --local 4 --out survey names.txt
    dask_survey.py --scheduler tcp://HOST:8786 --partitions 256 --out /shared/survey names.txt

Exit status: 0 when every file was surveyed without a failure, 1 when every
partition gave one object a name but some files failed (their objects say
why), 2 when a partition's process ended without an object for each of its
names (the partition is named on standard error) or the arguments are wrong.
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile


def read_names(path, null_separated):
    """The names of the list, without their separators; empty names are
    skipped. Names are bytes: a file name need not be text."""
    if path == "-":
        data = sys.stdin.buffer.read()
    else:
        with open(path, "rb") as f:
            data = f.read()
    separator = b"\0" if null_separated else b"\n"
    names = data.split(separator)
    if not null_separated:
        names = [n[:-1] if n.endswith(b"\r") else n for n in names]
    return [n for n in names if n]


def partitions_of(names, count):
    """count runs of consecutive names, as even as they can be (none empty)."""
    count = max(1, min(count, len(names)))
    size, extra = divmod(len(names), count)
    runs, start = [], 0
    for index in range(count):
        end = start + size + (1 if index < extra else 0)
        runs.append(names[start:end])
        start = end
    return runs


def survey_partition(index, names, command, out_dir):
    """Runs on a worker: one process over the partition's names, its output
    written to out_dir/part-NNNNN.jsonl (through a temporary name, so a file
    of that name is always whole). Returns what the client reports."""
    final = os.path.join(out_dir, "part-%05d.jsonl" % index)
    partial = final + ".partial"
    with open(partial, "wb") as out, tempfile.TemporaryFile() as err:
        try:
            process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out, stderr=err)
        except OSError as error:
            return {"index": index, "names": len(names), "objects": 0, "status": None,
                    "error": "cannot run %s: %s" % (command[0], error)}
        try:
            # The names go in as NUL-terminated words: a name may hold any
            # byte but NUL, a newline too.
            for name in names:
                process.stdin.write(name + b"\0")
            process.stdin.close()
        except BrokenPipeError:
            pass
        status = process.wait()
        err.seek(0)
        stderr_tail = err.read()[-2000:].decode("utf-8", "replace")
    objects = 0
    with open(partial, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            objects += block.count(b"\n")
    os.replace(partial, final)
    return {"index": index, "names": len(names), "objects": objects, "status": status, "path": final,
            "stderr": stderr_tail}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("list", help="the file that lists the names, or - for standard input")
    parser.add_argument("-0", "--null", action="store_true", help="the names are NUL-terminated (find -print0)")
    parser.add_argument("--out", required=True, help="the folder of the part-NNNNN.jsonl files (made if missing)")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", help="the address of a running scheduler, tcp://HOST:8786")
    where.add_argument("--local", type=int, metavar="WORKERS",
                       help="start a cluster of this many worker processes on this host (loopback only)")
    parser.add_argument("--threads", action="store_true", help="with --local: workers as threads, not processes")
    parser.add_argument("--partitions", type=int, help="how many partitions (default: 4 a worker)")
    parser.add_argument("--program", default="modsurvey", help="the modsurvey to run on the workers")
    parser.add_argument("--command",
                        help="the whole command a partition runs, which reads NUL-terminated names on its "
                             "standard input (default: PROGRAM --json -0 --files-from -)")
    args = parser.parse_args()

    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print("dask_survey.py: Dask's distributed scheduler is missing (Debian: apt-get install python3-dask "
              "python3-distributed)", file=sys.stderr)
        return 2

    names = read_names(args.list, args.null)
    if not names:
        print("dask_survey.py: %s names no file" % args.list, file=sys.stderr)
        return 2
    command = shlex.split(args.command) if args.command else [args.program, "--json", "-0", "--files-from", "-"]
    out_dir = os.path.abspath(args.out)
    os.makedirs(out_dir, exist_ok=True)

    cluster = None
    if args.local is not None:
        # Worker processes talk to the scheduler over TCP on the loopback
        # address alone; worker threads share this process and need no
        # network at all.
        where = {"processes": False} if args.threads else {"processes": True, "host": "127.0.0.1"}
        cluster = LocalCluster(n_workers=max(1, args.local), threads_per_worker=1, dashboard_address=None, **where)
        client = Client(cluster)
    else:
        client = Client(args.scheduler)
    try:
        workers = max(1, len(client.scheduler_info().get("workers", {})))
        runs = partitions_of(names, args.partitions or 4 * workers)
        futures = client.map(survey_partition, range(len(runs)), runs, command=command, out_dir=out_dir,
                             pure=False)
        results = client.gather(futures)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    status = 0
    failed_files = 0
    for result in sorted(results, key=lambda r: r["index"]):
        if result.get("error") or result["objects"] != result["names"]:
            status = 2
            print("dask_survey.py: partition %d: %d objects for %d names (status %s)%s%s" % (
                result["index"], result["objects"], result["names"], result["status"],
                ": " + result["error"] if result.get("error") else "",
                "\n" + result["stderr"] if result.get("stderr") else ""), file=sys.stderr)
        elif result["status"] != 0:
            # Under --json every file gets its object and the process ends
            # with a nonzero status when some file failed.
            failed_files += 1
            status = max(status, 1)
    print("%d names in %d partitions, written to %s/part-*.jsonl%s" % (
        len(names), len(results), out_dir,
        "; %d partitions hold files that failed" % failed_files if failed_files else ""), file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
