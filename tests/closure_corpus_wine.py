#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# closure_corpus_wine.py DLLNEEDS WINE_RUN [FOLDER]: for each x86-64 program
# (*.exe) among the real images of the corpus cache (FOLDER, by default
# $CORPUS_CACHE/files), compares the modules that `dllneeds -R -L <Wine's
# x86_64-windows folder>` needs at load with those that Wine loads for it
# (WINEDEBUG=+loaddll, the program's own process, at most 20 seconds; the
# program runs with --version, so that most end at once). A module that
# dllneeds names missing while Wine loads it is a failure; modules that Wine
# loads on top (LoadLibrary at run time) are listed. Not a CI test: the
# corpus is not part of the project.
import json
import os
import re
import subprocess
import sys

dllneeds, wine_run = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
cache = os.environ.get("CORPUS_CACHE") or os.path.join(os.path.expanduser("~"), ".cache", "pe32-corpus")
folder = sys.argv[3] if len(sys.argv) > 3 else os.path.join(cache, "files")
wine_dlls = os.environ.get("PE32_WINE_DLLS", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")
failures = programs = 0
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    if not name.lower().endswith(".exe"):
        continue
    run = subprocess.run([dllneeds, "-R", "--json", "-L", wine_dlls, path], capture_output=True, text=True)
    closure = json.loads(run.stdout)["closure"]
    if closure is None or closure["machine"] != 0x8664:
        continue
    programs += 1
    ours = {os.path.basename(m["path"]).lower() for m in closure["modules"][1:] if m["path"] and m["at_load"]}
    missing = {m["name"].lower() for m in closure["modules"] if m["found"] == "missing"}
    env = dict(os.environ, PE32_WINEDEBUG="+loaddll")
    wine = subprocess.run(["timeout", "20", wine_run, path, "--version"], capture_output=True, text=True,
                          errors="replace", env=env, stdin=subprocess.DEVNULL)
    process, loaded = None, set()
    for line in wine.stderr.splitlines():
        m = re.match(r'([0-9a-f]+):trace:loaddll:\S+ Loaded L"([^"]*)"', line)
        if not m:
            continue
        if process is None and m.group(2).lower().endswith(name.lower()):
            process = m.group(1)
        if m.group(1) == process:
            loaded.add(re.split(r"\\+", m.group(2))[-1].lower())
    loaded.discard(name.lower())
    loaded.add("ntdll.dll")  # mapped before any trace
    wrong = missing & loaded
    failures += bool(wrong)
    print(f"{name}: dllneeds {len(ours)} at load, {len(missing)} missing; Wine {len(loaded)};"
          f" missing but loaded {sorted(wrong)}; needed but not loaded {sorted(ours - loaded)};"
          f" loaded on top {sorted(loaded - ours)}")
print(f"{programs} x86-64 programs, {failures} with a module named missing that Wine loads")
sys.exit(1 if failures else 0)
