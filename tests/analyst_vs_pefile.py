#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Compares modsurvey's analyst fields with python3-pefile's on real images.

usage: analyst_vs_pefile.py MODSURVEY FILE...

For each file: imphash (pefile's "" is our null), the Rich header's entries
and richhash (pefile assumes DanS at 0x80: compared where it is), the debug
entries' types and the PDB paths and symbol-server keys of their CodeView records (pefile reads
PointerToRawData only: compared where our data came from the same place),
the TLS callbacks (pefile has no list: read through its RVA reader up to
the zero entry), and two anomalies: imports_only_loader_apis (from pefile's
import symbols by our rule; pefile's own warning counts the matching symbols
and wants exactly two) and load_config_size_gt_directory. Prints one line per difference and the counts; exits 1 when
a field differs on a file where the rules agree.
"""
import hashlib
import json
import subprocess
import sys

import pefile


def pefile_tls_callbacks(pe):
    tls = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if tls is None:
        return None
    wide = pe.OPTIONAL_HEADER.Magic == 0x20B
    base = pe.OPTIONAL_HEADER.ImageBase
    address = tls.struct.AddressOfCallBacks
    if address == 0:
        return []
    rva = address - base
    found = []
    while len(found) < 100000:
        value = pe.get_qword_at_rva(rva) if wide else pe.get_dword_at_rva(rva)
        if not value:
            break
        found.append(value)
        rva += 8 if wide else 4
    return found


def compare(ours, path, counts, problems):
    pe = pefile.PE(path, fast_load=False)
    # imphash
    theirs = pe.get_imphash() or None
    mine = ours.get("imphash")
    counts["imphash files"] += 1
    if theirs == mine:
        counts["imphash equal"] += 1
    else:
        problems.append(f"{path}: imphash ours {mine} pefile {theirs}")
    # Rich header
    rich = pe.parse_rich_header()
    our_rich = ours.get("rich_header")
    if rich or our_rich:
        counts["rich files"] += 1
        if rich and our_rich and our_rich["offset"] == 0x80:
            values = rich["values"]
            pairs = [{"product_id": values[i] >> 16, "build": values[i] & 0xFFFF, "count": values[i + 1]}
                     for i in range(0, len(values), 2)]
            richhash = hashlib.md5(rich["clear_data"]).hexdigest()
            if pairs == our_rich["entries"] and richhash == our_rich["richhash"]:
                counts["rich equal"] += 1
            else:
                problems.append(f"{path}: rich entries/richhash differ")
        else:
            problems.append(f"{path}: rich ours {bool(our_rich)} pefile {bool(rich)}")
    # Debug entries and PDB paths
    debug = getattr(pe, "DIRECTORY_ENTRY_DEBUG", None)
    our_debug = ours.get("debug")
    if debug or our_debug:
        counts["debug files"] += 1
        mine = [e["Type"] for e in (our_debug or {}).get("entries", []) if "Type" in e]
        theirs = [d.struct.Type for d in (debug or [])]
        our_paths = [(e["codeview"]["pdb_path"], e["codeview"].get("symbol_key"))
                     for e in (our_debug or {}).get("entries", [])
                     if "codeview" in e and e["codeview"]["signature"] != "MTOC"]
        their_paths = []
        for d in debug or []:
            name = getattr(d.entry, "PdbFileName", None) if d.entry is not None else None
            if name is not None:
                key = getattr(d.entry, "Signature_String", None)
                their_paths.append((name.split(b"\0", 1)[0].decode("utf-8", "replace"), key))
        if mine == theirs and our_paths == their_paths:
            counts["debug equal"] += 1
        else:
            problems.append(f"{path}: debug ours {mine} {our_paths} pefile {theirs} {their_paths}")
    # TLS callbacks
    theirs = pefile_tls_callbacks(pe)
    our_tls = ours.get("tls")
    if theirs is not None or our_tls:
        counts["tls files"] += 1
        mine = [int(c["va"], 16) for c in (our_tls or {}).get("callbacks", [])]
        if mine == theirs:
            counts["tls equal"] += 1
        else:
            problems.append(f"{path}: tls callbacks ours {mine} pefile {theirs}")
    ids = {a["id"] for a in ours.get("anomalies", [])}
    # LoadLibrary* and GetProcAddress* among fewer than 20 symbols.
    imports = getattr(pe, "DIRECTORY_ENTRY_IMPORT", None)
    if imports is not None:
        names = [s.name for d in imports for s in d.imports]
        loader = any(n and n.startswith(b"LoadLibrary") for n in names)
        finder = any(n and n.startswith(b"GetProcAddress") for n in names)
        theirs = loader and finder and len(names) < 20
        counts["loader apis files"] += theirs
        if theirs != ("imports_only_loader_apis" in ids):
            problems.append(f"{path}: imports_only_loader_apis ours {not theirs} pefile {theirs}")
    config = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    if config is not None:
        theirs = config.struct.Size > pe.OPTIONAL_HEADER.DATA_DIRECTORY[10].Size
        counts["load config larger files"] += theirs
        if theirs != ("load_config_size_gt_directory" in ids):
            problems.append(f"{path}: load_config_size_gt_directory ours {not theirs} pefile {theirs}")


def main():
    program, files = sys.argv[1], sys.argv[2:]
    run = subprocess.run([program, "--json", *files], capture_output=True, check=False)
    objects = [json.loads(line) for line in run.stdout.decode("utf-8").splitlines()]
    counts = {k: 0 for k in ("imphash files", "imphash equal", "rich files", "rich equal", "debug files",
                             "debug equal", "tls files", "tls equal", "loader apis files",
                             "load config larger files")}
    problems = []
    for ours in objects:
        path = ours["file"]
        if ours.get("format") not in ("PE32", "PE32+"):
            continue
        try:
            compare(ours, path, counts, problems)
        except pefile.PEFormatError as error:
            print(f"{path}: pefile: {error}")
    for p in problems:
        print(p)
    print(", ".join(f"{k}: {v}" for k, v in counts.items()))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
