#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# contrib/dask_survey.py on a local Dask cluster (loopback only), over the
# samples and a generated tree of images, damaged images, files that are no
# images and names that are hard to pass on (spaces, a newline, UTF-8), with
# a missing name and a folder among them: one part file a partition, and in
# the order of the partitions one object a name, each for its name. Exits 77
# (skipped) when Dask's distributed scheduler is not installed.
#
#   dask_survey_test.py BUILD_DIR SAMPLES_DIR SCRIPT
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77


def make_tree(samples, root):
    """The generated tree: each sample many times over in nested folders,
    beside damaged copies and files that are no images."""
    images = sorted(glob.glob(os.path.join(samples, "*.dll")))
    for i in range(40):
        folder = os.path.join(root, "d%02d" % (i % 7), "e%d" % (i % 3))
        os.makedirs(folder, exist_ok=True)
        for image in images:
            shutil.copy(image, os.path.join(folder, "%02d-%s" % (i, os.path.basename(image))))
        with open(images[i % len(images)], "rb") as f:
            head = f.read(300 + 97 * i)
        with open(os.path.join(folder, "%02d-cut.dll" % i), "wb") as f:
            f.write(head)
        with open(os.path.join(folder, "%02d-notes.txt" % i), "w") as f:
            f.write("no image %d\n" % i)
    odd = os.path.join(root, "odd names")
    os.makedirs(odd)
    for name in ("with space.dll", "new\nline.dll", "gr\u00fc\u00dfe.dll", "empty.dll"):
        with open(os.path.join(odd, name), "wb") as f:
            if name != "empty.dll":
                f.write(open(images[0], "rb").read())
    names = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        names.extend(os.path.join(folder, name) for name in sorted(files))
    return names


def run_script(script, arguments):
    return subprocess.run([sys.executable, script] + arguments, capture_output=True, text=True)


def check_parts(out_dir, names, partitions):
    """Problems with the part files of a run over names, as texts."""
    problems = []
    parts = sorted(glob.glob(os.path.join(out_dir, "part-*")))
    expected = [os.path.join(out_dir, "part-%05d.jsonl" % i) for i in range(partitions)]
    if parts != expected:
        return ["part files %s, expected %s" % ([os.path.basename(p) for p in parts], partitions)]
    objects = []
    for part in parts:
        with open(part, encoding="utf-8") as f:
            for line in f:
                objects.append(json.loads(line))
    if len(objects) != len(names):
        problems.append("%d objects for %d names" % (len(objects), len(names)))
    for name, obj in zip(names, objects):
        if obj.get("file") != name:
            problems.append("the object of %r is for %r" % (name, obj.get("file")))
            break
    return problems


def main():
    build, samples, script = (os.path.abspath(a) for a in sys.argv[1:4])
    try:
        import distributed  # noqa: F401
    except ImportError:
        print("skipped: Dask's distributed scheduler is not installed for %s "
              "(Debian: apt-get install python3-dask python3-distributed)" % sys.executable)
        return SKIPPED

    modsurvey = os.path.join(build, "modsurvey")
    help_text = subprocess.run([modsurvey, "--help"], capture_output=True, text=True).stdout
    if "--files-from" in help_text:
        command = ["--program", modsurvey]
    else:
        # A modsurvey without --files-from: the names from standard input
        # become its arguments.
        print("this modsurvey has no --files-from: the partitions run xargs -0 %s --json" % modsurvey)
        command = ["--command", "xargs -0 -r %s --json" % modsurvey]

    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        names = sorted(glob.glob(os.path.join(samples, "*.dll")))
        names += make_tree(samples, os.path.join(scratch, "tree"))
        names += [os.path.join(scratch, "missing.dll"), os.path.join(scratch, "tree")]
        listing = os.path.join(scratch, "names.lst")
        with open(listing, "wb") as f:
            f.write(b"".join(n.encode() + b"\0" for n in names))

        # The whole list, NUL-terminated, on worker processes: some files
        # failed, so the status is 1.
        out = os.path.join(scratch, "survey")
        run = run_script(script, ["--local", "2", "--partitions", "7", "-0", "--out", out, listing] + command)
        if run.returncode != 1:
            failures.append("mixed list: status %d, expected 1\n%s%s" % (run.returncode, run.stdout, run.stderr))
        failures += ["mixed list: " + p for p in check_parts(out, names, 7)]

        # The samples alone, one a line, on worker threads: no file failed.
        samples_only = sorted(glob.glob(os.path.join(samples, "*.dll")))
        with open(listing, "w") as f:
            f.write("".join(n + "\n" for n in samples_only))
        out = os.path.join(scratch, "samples")
        run = run_script(script, ["--local", "2", "--threads", "--out", out, listing] + command)
        if run.returncode != 0:
            failures.append("samples: status %d, expected 0\n%s%s" % (run.returncode, run.stdout, run.stderr))
        failures += ["samples: " + p for p in check_parts(out, samples_only, len(samples_only))]

        # A partition whose process writes no object for its names is named.
        run = run_script(script, ["--local", "1", "--threads", "--out", os.path.join(scratch, "broken"),
                                  "--command", "true", listing])
        if run.returncode != 2 or "partition 0: 0 objects for" not in run.stderr:
            failures.append("a process without output: status %d\n%s" % (run.returncode, run.stderr))

    for failure in failures:
        print(failure)
    print("dask survey: %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
