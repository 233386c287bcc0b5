#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times `dllneeds -R` on the closure of a program of 200 modules over a
folder of 700 DLLs, beside a loop over `objdump -p` that walks the same
closure (one objdump a module, its "DLL Name" lines looked up in a
case-insensitive index of the folder), measured the same way.

    bench/closure.py [--build DIR] [--rounds N] [--folder-dlls N] [--closure N]

The images are generated with pe_image.py: each module exports 40 functions
and imports 5 of them from each of up to three others, in a tree that reaches
--closure modules from the program; the rest of the folder is never reached.
Peak memory is the maximum resident set of one run (GNU time), once over the
folder and once over a folder ten times larger with the same closure: the
tables kept grow with the modules visited; of the folder only the index of
its names is held.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import pe_image  # noqa: E402
from pe_image import MACHINE_AMD64, PE32PLUS, Blob, Image  # noqa: E402

EXPORTS = 40


def module_name(i):
    return "Mod%04d.dll" % i


def sections(imports, exports):
    """One section with the import table of `imports` (module name and
    function names) and an export table of `exports` names."""

    def build(rva):
        blob = Blob(rva)
        code = blob.put(b"\xc3" * 16)
        directories = {}
        if exports:
            names = sorted(exports)
            directory = blob.reserve(40)
            functions = blob.put(b"".join((code).to_bytes(4, "little") for _ in names))
            name_rvas = [blob.put(n.encode() + b"\0", 1) for n in names]
            pointers = blob.put(b"".join(r.to_bytes(4, "little") for r in name_rvas))
            ordinals = blob.put(b"".join(i.to_bytes(2, "little") for i in range(len(names))))
            own = blob.put(b"module.dll\0", 1)
            header = bytearray(40)
            for offset, value in ((12, own), (16, 1), (20, len(names)), (24, len(names)), (28, functions),
                                  (32, pointers), (36, ordinals)):
                header[offset:offset + 4] = value.to_bytes(4, "little")
            blob.data[blob.offset(directory):blob.offset(directory) + 40] = header
            directories[0] = (directory, blob.rva + len(blob.data) - directory)
        if imports:
            descriptors = []
            for module, functions in imports:
                name = blob.put(module.encode() + b"\0", 1)
                hint_names = [blob.put(b"\0\0" + f.encode() + b"\0", 2) for f in functions]
                table = b"".join(PE32PLUS.thunk(h) for h in hint_names) + PE32PLUS.thunk(0)
                lookup = blob.put(table, 8)
                addresses = blob.put(table, 8)
                descriptors.append((lookup, name, addresses))
            directory = blob.put(b"".join(l.to_bytes(4, "little") + bytes(8) + n.to_bytes(4, "little") +
                                          a.to_bytes(4, "little") for l, n, a in descriptors) + bytes(20))
            directories[1] = (directory, 20 * (len(descriptors) + 1))
        build.directories = directories
        return bytes(blob.data)

    return build


def write_module(path, imports, exports):
    image = Image(PE32PLUS, Machine=MACHINE_AMD64, ImageBase=0x180000000, Characteristics=0x2022)
    build = sections(imports, exports)
    rva = image.add(b".rdata", 0x40000040, build)
    for index, (at, size) in build.directories.items():
        image.directory(index, at, size)
    image.write(path)


def make_folder(folder, dlls, closure):
    """The program imports modules 1 to 3; module i imports 3i+1 to 3i+3
    while they are below `closure`, so that the closure holds `closure`
    modules; the modules from `closure` on are never reached."""
    os.makedirs(folder, exist_ok=True)
    functions = ["function_%02d" % f for f in range(EXPORTS)]

    def imports_of(i):
        return [(module_name(j).upper() if j % 2 else module_name(j), functions[j % 8: j % 8 + 5])
                for j in range(3 * i + 1, 3 * i + 4) if j < closure]

    for i in range(1, dlls + 1):
        write_module(os.path.join(folder, module_name(i)), imports_of(i) if i < closure else [], functions)
    program = os.path.join(folder, "prog.exe")
    write_module(program, imports_of(0), [])
    return program


def objdump_closure(program, folder):
    """The closure by a loop over objdump -p: one run a module."""
    index = {name.lower(): name for name in os.listdir(folder)}
    seen, todo = set(), [os.path.basename(program).lower()]
    while todo:
        name = todo.pop()
        if name in seen or name not in index:
            continue
        seen.add(name)
        out = subprocess.run(["objdump", "-p", os.path.join(folder, index[name])], capture_output=True,
                             text=True).stdout
        todo.extend(line.split(":", 1)[1].strip().lower() for line in out.splitlines()
                    if line.strip().startswith("DLL Name:"))
    return seen


def median_time(run, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def peak_memory(argv):
    """The maximum resident set in KiB of one run of argv, by GNU time (the
    resident set of a child of this process would count this process's
    own pages from before the exec), or None without it."""
    if not os.access("/usr/bin/time", os.X_OK):
        return None
    run = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True)
    return int(run.stderr.split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--folder-dlls", type=int, default=700)
    parser.add_argument("--closure", type=int, default=200)
    args = parser.parse_args()
    dllneeds = os.path.join(args.build, "dllneeds")
    work = tempfile.mkdtemp(prefix="closure-bench-")
    try:
        folder = os.path.join(work, "dlls")
        program = make_folder(folder, args.folder_dlls, args.closure)
        argv = [dllneeds, "-R", "-L", folder, program]
        found = subprocess.run(argv, capture_output=True, text=True)
        shown = {line.split(" => ")[1].split(" (")[0] for line in found.stdout.splitlines() if " => " in line}
        print(f"closure: {len(shown) + 1} modules over {args.folder_dlls} DLLs, exit status {found.returncode}")

        ours = median_time(lambda: subprocess.run(argv, stdout=subprocess.DEVNULL), args.rounds)
        print(f"dllneeds -R:         {ours * 1000:8.1f} ms (median of {args.rounds})")
        if shutil.which("objdump"):
            rounds = max(1, args.rounds // 10)
            loop = median_time(lambda: objdump_closure(program, folder), rounds)
            print(f"objdump -p loop:     {loop * 1000:8.1f} ms (median of {rounds}), {loop / ours:.0f} times as long")

        big = os.path.join(work, "big")
        big_program = make_folder(big, 10 * args.folder_dlls, args.closure)
        small_rss = peak_memory(argv)
        big_rss = peak_memory([dllneeds, "-R", "-L", big, big_program])
        print(f"peak memory:         {small_rss} KiB over {args.folder_dlls} DLLs, "
              f"{big_rss} KiB over {10 * args.folder_dlls} DLLs")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
