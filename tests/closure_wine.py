#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# closure_wine.py DLLNEEDS WINE_RUN [DLLNEEDS_EXE]: builds the closure sample
# (samples/src/closure) with the x86-64 MinGW-w64 cross compiler, runs it
# under Wine with WINEDEBUG=+loaddll, and checks that the modules Wine loads
# are the ones that `dllneeds -R -L <Wine's DLL folder>` finds: those needed
# at load for a plain run, and the delay-loaded one too for a run that calls
# it. It also checks that the missing function is named and the delay-loaded
# module is marked. With DLLNEEDS_EXE (the Windows build), that program, run
# under Wine, must print the closure's text byte for byte as DLLNEEDS does.
# Exits 77 (skipped) when the compiler or Wine is missing.
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
dllneeds, wine_run = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
windows_dllneeds = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
wine_dlls = os.environ.get("PE32_WINE_DLLS", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")
wine64 = os.path.join(os.environ.get("PE32_WINE_DIR", "/usr/lib/wine"), "wine64")

for tool, what in (("x86_64-w64-mingw32-gcc", "the MinGW-w64 cross compiler"),):
    if shutil.which(tool) is None:
        print(f"skipped: {what} ({tool}) is not installed")
        sys.exit(77)
if not os.access(wine64, os.X_OK) or not os.path.isdir(wine_dlls):
    print(f"skipped: Wine ({wine64}, {wine_dlls}) is not installed")
    sys.exit(77)

work = tempfile.mkdtemp(prefix="closure-wine-")
failures = []
try:
    sample = os.path.join(work, "sample")
    subprocess.run([os.path.join(here, "..", "samples", "src", "closure", "build.sh"), sample], check=True)

    run = subprocess.run([dllneeds, "-R", "--json", "-L", wine_dlls, "closure-main.exe"], cwd=sample,
                         capture_output=True, text=True)
    closure = json.loads(run.stdout)["closure"]
    if run.returncode != 1:
        failures.append(f"dllneeds -R exits {run.returncode}, not 1 (a function is missing)")
    modules = closure["modules"]

    def names(at_load_only):
        return {os.path.basename(m["path"]).lower() for m in modules
                if m["path"] is not None and (m["at_load"] or not at_load_only)}

    missing = [(modules[e["from"]]["name"], e["name"], name) for e in closure["edges"] for name in e["missing"]]
    if missing != [("closure-main.exe", "part-c.dll", "c_gone")]:
        failures.append(f"missing functions {missing}, not c_gone of part-c.dll")
    delay = [e["name"] for e in closure["edges"] if e["kind"] == "delay"]
    if delay != ["late-d.dll"]:
        failures.append(f"delay-load edges {delay}, not late-d.dll")

    prefix = os.path.join(work, "prefix")
    for argument, at_load_only in (("", True), ("d", False)):
        env = dict(os.environ, PE32_WINEDEBUG="+loaddll")
        wine = subprocess.run([wine_run, "--prefix", prefix, "closure-main.exe"] + ([argument] if argument else []),
                              cwd=sample, env=env, capture_output=True, text=True, errors="replace")
        loaded = {re.split(r"\\+", m)[-1].lower() for m in re.findall(r'Loaded L"([^"]*)"', wine.stderr)}
        loaded.add("ntdll.dll")  # Wine maps it before any trace is written
        expected = names(at_load_only)
        if loaded != expected:
            failures.append(f"run '{argument}': Wine loads {sorted(loaded)}, dllneeds -R finds {sorted(expected)}")
        else:
            print(f"run '{argument}': both {sorted(loaded)}")
    if windows_dllneeds:
        argv = ["-R", "-L", wine_dlls, "closure-main.exe"]
        linux = subprocess.run([dllneeds] + argv, cwd=sample, capture_output=True)
        windows = subprocess.run([wine_run, "--prefix", prefix, windows_dllneeds] + argv, cwd=sample,
                                 capture_output=True)
        if (windows.stdout, windows.returncode) != (linux.stdout, linux.returncode):
            failures.append(f"{windows_dllneeds} under Wine prints another closure (status {windows.returncode}):\n"
                            + windows.stdout.decode(errors="replace"))
        else:
            print(f"{os.path.basename(windows_dllneeds)} under Wine prints the same closure")
    subprocess.run([wine_run, "--prefix", prefix, "--stop"])
finally:
    shutil.rmtree(work, ignore_errors=True)

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
