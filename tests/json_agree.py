#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Checks that the JSON of a run agrees with the text report of the same files:
# every value that the text shows is read back from its line and compared
# with the member of the JSON object that holds it.
#
#   json_agree.py modsurvey TEXT JSON
#
# TEXT is the output of `modsurvey [-r] FILE...`, JSON that of
# `modsurvey [-r] --json FILE...`, the same files in the same order. Files
# whose report was cut are compared up to the cut. Prints each disagreement
# and exits 1 when there is one.
import json
import re
import sys
from datetime import datetime, timezone

problems = []


def fail(where, message):
    problems.append("%s: %s" % (where, message))


def same(where, shown, value):
    if shown != value:
        fail(where, "the text shows %r, the JSON holds %r" % (shown, value))


def raw(obj, key):
    """The bytes of a text member: from its _hex member when it was not UTF-8."""
    if key + "_hex" in obj:
        return bytes.fromhex(obj[key + "_hex"])
    return obj[key].encode("utf-8")


def number(text):
    return int(text, 16) if text.startswith(b"0x") else int(text)


def asctime_stamp(text):
    moment = datetime.strptime(text.decode(), "%a %b %d %H:%M:%S %Y").replace(tzinfo=timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


class Lines:
    def __init__(self, lines):
        self.lines = lines
        self.at = 0

    def peek(self):
        return self.lines[self.at] if self.at < len(self.lines) else None

    def take(self):
        line = self.peek()
        self.at += 1
        return line


# The file header's characteristics in the order of their lines: bit, line
# when set, line when clear.
FILE_FLAG_LINES = [
    (0x0100, b"  (32-bit-word machine)", b"  (non-32-bit-word machine)"),
    (0x0080, b"Bytes of machine word are reversed", b"Bytes of machine word are not reversed"),
    (0x0001, b"Relocation info stripped", b"Relocation info not stripped"),
    (0x0004, b"Line nunbers stripped", b"Line nunbers not stripped"),
    (0x0008, b"Local symbols stripped", b"Local symbols not stripped"),
    (0x0200, b"Debugging info stripped", b"Debugging info not stripped"),
    (0x0400, b"must copy to swapfile if run from removable media", b"need not copy to swapfile if run from removable media"),
    (0x0800, b"must copy to swapfile if run from network", b"need not copy to swapfile if run from network"),
    (0x4000, b"runs on UP machine only", b"runs on MP or UP machine"),
    (0x0010, b"working set trimmed aggressively", b"working set trimmed normaly"),
    (0x0002, b"executable file", b"object/library file"),
    (0x1000, b"system file", b"not a system file"),
]
NOTIFY_LINES = [(0x1, b"ProcAttach"), (0x4, b"ThreadAttach"), (0x8, b"ProcDetach"), (0x2, b"ThreadDetach")]
SECTION_FLAG_LINES = {
    b"contains code": "IMAGE_SCN_CNT_CODE",
    b"contains initialized data": "IMAGE_SCN_CNT_INITIALIZED_DATA",
    b"contains uninitialized data": "IMAGE_SCN_CNT_UNINITIALIZED_DATA",
    b"contains comments / information": "IMAGE_SCN_LNK_INFO",
    b"contents will not become part of image": "IMAGE_SCN_LNK_REMOVE",
    b"contents is COMDAT (common block data, packaged functions)": "IMAGE_SCN_LNK_COMDAT",
    b"? far data ?": "IMAGE_SCN_MEM_FARDATA",
    b"purgeable": "IMAGE_SCN_MEM_PURGEABLE",
    b"? 16-bit-section ?": "IMAGE_SCN_MEM_16BIT",
    b"locked in memory": "IMAGE_SCN_MEM_LOCKED",
    b"preload": "IMAGE_SCN_MEM_PRELOAD",
    b"contains extended relocations": "IMAGE_SCN_LNK_NRELOC_OVFL",
    b"can be discarded": "IMAGE_SCN_MEM_DISCARDABLE",
    b"is not cachable": "IMAGE_SCN_MEM_NOT_CACHED",
    b"is not pageable": "IMAGE_SCN_MEM_NOT_PAGED",
    b"is shareable": "IMAGE_SCN_MEM_SHARED",
    b"is executable": "IMAGE_SCN_MEM_EXECUTE",
    b"is readable": "IMAGE_SCN_MEM_READ",
    b"is writeable": "IMAGE_SCN_MEM_WRITE",
}

SECTION_LINE = re.compile(rb'^"(.*)" \(virt\. Size/Address: (0x[0-9a-f]+|0)\)$', re.S)
PLACEMENT_LINE = re.compile(rb"^ +(\d+) bytes at offset +(0x[0-9a-f]+|0) in RAM, +(0x[0-9a-f]+|0) in file$")
ALIGNMENT_LINE = re.compile(rb"^    (?:default alignment \((\d+) bytes\)|(\d+)-byte-alignment)$")
ENTRY_LINE = re.compile(rb"^    at offset (0x[0-9a-f]+|0): execution start$")
ANNOUNCEMENT = re.compile(rb"^ *at offset (0x[0-9a-f]+|0) \((\d+) bytes\): (.*)$", re.S)


CUT_LINE = b"!! report cut: the file would print far more than its size !!"


def check_headers(where, lines, obj):
    fh = obj["FileHeader"]
    oh = obj["OptionalHeader"]
    line = lines.take()
    if fh["machine_text"] is not None:
        same(where, line, b"built for machine: " + fh["machine_text"].encode())
    else:
        same(where, line, b"built for machine: unknown processor: %04x" % fh["Machine"])
    for bit, set_line, clear_line in FILE_FLAG_LINES:
        same(where, lines.take(), set_line if fh["Characteristics"] & bit else clear_line)
    if "IMAGE_FILE_DLL" in fh["characteristics_names"]:
        same(where, lines.take(), b"File is a DLL")
        for bit, event in NOTIFY_LINES:
            shown = b"  notify on " if oh["DllCharacteristics"] & bit else b"  do not notify on "
            same(where, lines.take(), shown + event)
    else:
        same(where, lines.take(), b"not a DLL")
    symbols = fh["NumberOfSymbols"]
    same(where, lines.take(), b"%d entries in symbol table" % (symbols - (1 << 32) if symbols >= 1 << 31 else symbols))
    same(where, lines.take(), b"%d sections" % fh["NumberOfSections"])
    line = lines.take()
    same(where, asctime_stamp(line[len(b"created (GMT): "):]), fh["time_date_stamp_utc"])
    if obj["format"] == "PE32+":
        same(where, lines.take(), b"PE32+ image (64-bit optional header)")
    same(where, lines.take(), b"Linker version: %d.%d" % (oh["MajorLinkerVersion"], oh["MinorLinkerVersion"]))
    m = re.match(rb"^\.text start: +(\S+), length: +(\d+) bytes$", lines.take())
    same(where, (number(m.group(1)), int(m.group(2))), (oh["BaseOfCode"], oh["SizeOfCode"]))
    m = re.match(rb"^\.data start: +(\S+), length: +(\d+) bytes$", lines.take())
    same(where, m.group(1) == b"-/-", "BaseOfData" not in oh)
    if "BaseOfData" in oh:
        same(where, number(m.group(1)), oh["BaseOfData"])
    same(where, int(m.group(2)), oh["SizeOfInitializedData"])
    m = re.match(rb"^\.bss  start:      -/-, length: +(\d+) bytes$", lines.take())
    same(where, int(m.group(1)), oh["SizeOfUninitializedData"])
    m = re.match(rb"^execution starts at +(\S+)$", lines.take())
    same(where, number(m.group(1)), oh["AddressOfEntryPoint"])
    m = re.match(rb"^Preferred load base is +(\S+)$", lines.take())
    same(where, number(m.group(1)), int(oh["ImageBase"], 16))
    same(where, lines.take(), b"Image size in RAM: %d KB" % (oh["SizeOfImage"] >> 10))
    same(where, lines.take(), b"Sections aligned to %d bytes in RAM, %d bytes in file" % (oh["SectionAlignment"], oh["FileAlignment"]))
    same(where, lines.take(), b"Versions: NT %d.%d, Win32 %d.%d, App %d.%d" % (
        oh["MajorOperatingSystemVersion"], oh["MinorOperatingSystemVersion"], oh["MajorSubsystemVersion"],
        oh["MinorSubsystemVersion"], oh["MajorImageVersion"], oh["MinorImageVersion"]))
    same(where, lines.take(), b"Checksum: 0x%08x" % oh["CheckSum"])
    same(where, lines.take(), oh["subsystem_text"].encode())
    wide = {k: int(oh[k], 16) for k in ("SizeOfStackReserve", "SizeOfStackCommit", "SizeOfHeapReserve", "SizeOfHeapCommit")}
    same(where, lines.take(), b"Stack: %3d KB reserved, %3d KB committed" % (wide["SizeOfStackReserve"] >> 10, wide["SizeOfStackCommit"] >> 10))
    same(where, lines.take(), b"Heap:  %3d KB reserved, %3d KB committed" % (wide["SizeOfHeapReserve"] >> 10, wide["SizeOfHeapCommit"] >> 10))
    m = re.match(rb"^Size of headers / offset to sections in file: (\S+)$", lines.take())
    same(where, number(m.group(1)), oh["SizeOfHeaders"])


def asctime(iso):
    moment = datetime.strptime(iso, "%Y-%m-%dT%H:%M:%SZ")
    return moment.strftime("%a %b %e %H:%M:%S %Y").encode()


def alternate_hex(value):
    return b"%#x" % value if value else b"0"


INACCESSIBLE = b"      !! data inaccessible!!"


def import_lines(directory, obj):
    """The text of an import directory, as the JSON's values give it."""
    out = []
    for m in directory.get("modules", []):
        if "error" in m:
            out.append(INACCESSIBLE)
            break
        out += [b"", b'      from "' + raw(m, "module") + b'":']
        if m["binding"] == "new style":
            out.append(b"      bound, new style")
        elif m["binding"] == "old style":
            out.append(b"      bound (old style) to " + asctime(m["time_date_stamp_utc"]))
        else:
            out.append(b"      not bound")
        out.append(b"      name table at %s, address table at %s" % (alternate_hex(m["OriginalFirstThunk"]), alternate_hex(m["FirstThunk"])))
        bound = m["binding"] != "none"
        if m.get("names_from_address_table"):
            out.append(b"      (hint table missing, probably Borland bug)")
            bound = False
        out += [b"        hint name", b"        ---- ----"]
        for f in m.get("functions", []):
            if "error" in f:
                out.append(INACCESSIBLE)
                break
            if "Ordinal" in f:
                line = b"      %6d %-20s" % (f["Ordinal"], b"<ordinal>")
            else:
                line = b"      %6d " % f["Hint"] + raw(f, "name")[:50].ljust(20)
            if f.get("forward"):
                line += b"    --> forward"
            elif "bound_address" in f:
                line += alternate_hex(int(f["bound_address"], 16)).rjust(12)
            out.append(line)
        else:
            continue
        break
    return out


def bound_import_lines(directory, obj):
    out = []
    for m in directory.get("modules", []):
        if "error" in m:
            out.append(INACCESSIBLE)
            break
        out.append(b"   %d forwarder-DLLs from " % m["NumberOfModuleForwarderRefs"] + raw(m, "module") + b" of " +
                   asctime(m["time_date_stamp_utc"]))
        for f in m.get("forwarders", []):
            if "error" in f:
                out.append(INACCESSIBLE)
                break
            out.append(b"      " + raw(f, "module") + b" of " + asctime(f["time_date_stamp_utc"]))
        else:
            continue
        break
    return out


RELOCATION_TYPES = [b"nop", b"fix high", b"fix low", b"fix hilo", b"fix highadj", b"jmpaddr", b"section", b"fix rel32"] + [b"???"] * 8


def relocation_lines(directory, obj):
    if directory.get("relocations_skipped"):
        return [b"    (relocations skipped)"]
    names = list(RELOCATION_TYPES)
    if obj["format"] == "PE32+":
        names[10] = b"dir64"
    out = []
    for block in directory.get("blocks", []):
        if "error" in block:
            out.append(INACCESSIBLE)
            break
        if not obj.get("cut"):
            same("block", block["count"], len(block["entries"]))
        out += [b"", b"        %d relocations starting at 0x%04x" % (block["count"], block["VirtualAddress"])]
        for e in block.get("entries", []):
            same("entry", (e["type_name"].encode(), e["rva"]),
                 (names[e["type"]], (block["VirtualAddress"] + e["offset"]) & 0xFFFFFFFF))
            out.append(b"            offset 0x%03x (%s)" % (e["offset"], e["type_name"].encode()))
    return out


def export_lines(directory, obj):
    e = directory["exports"]
    if "module" not in e:
        return [INACCESSIBLE] if "error" in e else []
    out = [b'      module name: "' + raw(e, "module") + b'"',
           b"      created (GMT): " + asctime(e["time_date_stamp_utc"]),
           b"      version: %d.%d" % (e["MajorVersion"], e["MinorVersion"]),
           b"      %d exported functions, list at %x" % (e["NumberOfFunctions"], e["AddressOfFunctions"])]
    if e["NumberOfNames"] != 0 and e["AddressOfNames"] != 0:
        out.append(b"      %d exported names, list at %x" % (e["NumberOfNames"], e["AddressOfNames"]))
    else:
        out.append(b"      (no name table provided)")
    out += [b"      Ordinal base: %d" % e["Base"],
            b"      Ord. Hint Name                              RVA",
            b"      ---- ---- ----                              ---"]
    extent = range(directory["VirtualAddress"], directory["VirtualAddress"] + directory["Size"])
    for slot in e.get("slots", []):
        if "error" in slot:
            out.append(b"      " + slot["error"].encode())
            return out
        if "forwarder" in slot:
            same("in_export_directory", slot["in_export_directory"], slot["address"] in extent)
        text = b"      %4d " % slot["Ordinal"]
        names = slot.get("names", [])
        text += b"\n           ".join(b"%4d " % n["index"] + raw(n, "name").ljust(30) for n in names)
        if "address" not in slot:
            # The failure came inside this slot's line: the text shows at
            # least this much of it before the failure line.
            out.append(PartialLine(text))
            continue
        if e["name_table"]:
            if not names:
                text += b"     " + b"(nameless)".ljust(30)
            elif len(names) >= 2:
                text += b"\n            "
            text += b" "
        text += raw(slot, "forwarder") if "forwarder" in slot else b"%6x" % slot["address"]
        out += text.split(b"\n")
    if e.get("unused_slots"):
        out.append(b"      -- there are %d unused slots --" % e["unused_slots"])
    return out


def resource_lines(directory, obj):
    r = directory["resources"]
    base = 0 if directory["region"] == "headers" else 8
    if "directory" not in r:
        return [b" " * base + b"!! data inaccessible!!"] if "error" in r else []

    def header(d):
        return b"version: %d.%d, created (GMT): " % (d["MajorVersion"], d["MinorVersion"]) + asctime(d["time_date_stamp_utc"])

    out = [b" " * base + header(r["directory"])]
    labels = []  # of the entries on the way to the current one, by depth
    for e in r.get("entries", []):
        indent = b" " * (base + 4 * (e["depth"] - 1))
        if "error" in e:
            out.append(indent + e["error"].encode())
            continue
        label = {k: e[k] for k in ("id", "type_name", "NameString", "NameString_hex") if k in e}
        labels[e["depth"] - 1:] = [label]
        if "data" in e and not obj.get("cut"):
            # The format's three levels carry their path; deeper leaves none.
            same("resource path", e.get("path"), labels if e["depth"] <= 3 else None)
        if "NameString" in e:
            label = b'name: "' + raw(e, "NameString") + b'"'
        elif "type_name" in e:
            t = e["id"]
            label = e["type_name"].encode() if e["type_name"] else b"unknown resource type " + alternate_hex(t).rjust(4)
        else:
            label = b"id: " + alternate_hex(e["id"])
        line = indent + label + b", "
        if "data" in e:
            d = e["data"]
            size = d["Size"] - (1 << 32) if d["Size"] >= 1 << 31 else d["Size"]
            line += b"%s (%s), %d bytes from %s, codepage 0x%04x" % (
                d["language"].encode(), d["country"].encode(), size, alternate_hex(d["OffsetToData"]), d["CodePage"])
        elif "directory" in e:
            line += header(e["directory"])
        elif "directory_error" in e:
            line += e["directory_error"].encode()
        else:
            out.append(PartialLine(line))  # the cut came here
            continue
        out.append(line)
    return out


class PartialLine(bytes):
    """The start of what the text shows before a failure line."""


# What each kind of directory shows after its announcement, as its JSON
# gives it; the other kinds show their announcement alone.
DIRECTORY_LINES = {0: export_lines, 1: import_lines, 2: resource_lines, 5: relocation_lines, 11: bound_import_lines}


def check_directory_lines(where, lines, expected):
    for want in expected:
        got = lines.peek()
        if got is None or got == CUT_LINE:
            return
        if isinstance(want, PartialLine):
            # What comes before the failure line, on one or more lines.
            shown = []
            while lines.peek() not in (None, INACCESSIBLE, CUT_LINE):
                shown.append(lines.take())
            same(where, b"\n".join(shown)[:len(want)], bytes(want))
            continue
        lines.take()
        if lines.peek() == CUT_LINE:
            # The cut ended this line where the budget ran out.
            same(where, got, want[:len(got)])
            return
        same(where, got, want)


def check_rest(where, lines, obj, text_cut):
    """The directories in the headers, then each section with its directories."""
    sections = list(obj.get("sections", []))
    directories = list(obj.get("directories", []))
    while True:
        line = lines.peek()
        if line is None or line == b"Version Info:" or line.startswith(b"!! "):
            break
        lines.take()
        if line == b"":
            continue
        if line == b"      !! data inaccessible!!" and sections and "error" in sections[0]:
            same(where, b"!! data inaccessible!!", sections.pop(0)["error"].encode())
            continue
        m = SECTION_LINE.match(line)
        if m and sections:
            section = sections.pop(0)
            here = "%s, section %d" % (where, section["index"])
            same(here, m.group(1), raw(section, "Name"))
            same(here, number(m.group(2)), section["VirtualSize"])
            p = PLACEMENT_LINE.match(lines.take())
            same(here, tuple(number(g) for g in p.groups()),
                 (section["SizeOfRawData"], section["VirtualAddress"], section["PointerToRawData"]))
            shown = set()
            while lines.peek() is not None and lines.peek().startswith(b"    ") and not ANNOUNCEMENT.match(lines.peek()):
                flag = lines.take()
                a = ALIGNMENT_LINE.match(flag)
                e = ENTRY_LINE.match(flag)
                if a:
                    # The text reads three of the field's four bits.
                    low = section["alignment_field"] & 7
                    same(here, int(a.group(1) or a.group(2)), 16 if low == 0 else 1 << (low - 1))
                    same(here, section["alignment"], None if section["alignment_field"] in (0, 15)
                         else 1 << (section["alignment_field"] - 1))
                elif e:
                    same(here, number(e.group(1)), section.get("entry_point_offset"))
                else:
                    shown.add(SECTION_FLAG_LINES.get(flag[4:], flag))
            named = set(section["characteristics_names"]) & set(SECTION_FLAG_LINES.values())
            same(here, sorted(shown), sorted(named))
            continue
        m = ANNOUNCEMENT.match(line)
        if m and directories:
            directory = directories.pop(0)
            here = "%s, directory %d" % (where, directory["index"])
            same(here, (number(m.group(1)), int(m.group(2))), (directory["offset"], directory["Size"]))
            announced = m.group(3)
            if directory["index"] == 7:
                same(here, announced, b'Description String "' + raw(directory, "description") + b'"')
            else:
                same(here, announced, directory["report_name"].encode())
            make_lines = DIRECTORY_LINES.get(directory["index"])
            if make_lines and not (obj.get("cut") and not directories):
                check_directory_lines(here, lines, make_lines(directory, obj))
            continue
    # The budget bounds each output by itself: the text may be cut where the
    # JSON is not, and the other way round; up to the cut they agree.
    if not obj.get("cut") and not text_cut and (sections or directories):
        fail(where, "the text does not show all sections and directories of the JSON")


FLAG_TEXTS = {"VS_FF_DEBUG": b"Debug ", "VS_FF_PRERELEASE": b"Prerelease ", "VS_FF_PATCHED": b"Patched ",
              "VS_FF_PRIVATEBUILD": b"PrivateBuild ", "VS_FF_INFOINFERRED": b"InfoInferred ",
              "VS_FF_SPECIALBUILD": b"SpecialBuild "}


def version_lines(obj):
    v = obj.get("version_info")
    if v is None or v.get("no_version_info"):
        return [b"(no version info)"]
    if "error" in v:
        return [v["error"].encode()]
    out = []
    f = v.get("VS_FIXEDFILEINFO")
    if f:
        flags = b"".join(FLAG_TEXTS[n] for n in f["file_flags_names"]) or b"(none)"
        out += [b"File Version:    " + f["file_version"].encode(), b"Product Version: " + f["product_version"].encode(),
                b"Flags:           " + flags, b"OS:              " + f["os_text"].encode(),
                b"Type:            " + f["type_text"].encode()]
    # The listing of the shown resource holds every value the text shows.
    listed = v.get("resources", [{}])[0]
    tables = [(tb["key"].lower(), {x["key"].lower(): x["value"] for x in reversed(tb["strings"])})
              for tb in listed.get("string_tables", [])]
    for t in v.get("translations", []):
        for key, value in t.get("strings", {}).items():
            if key.endswith("_hex"):
                continue
            wanted = "%04x%04x" % (t["language_id"], t["code_page"])
            same("version value in the listing", True,
                 any(name == wanted and strings.get(key.lower()) == value for name, strings in tables))
    for t in v.get("translations", []):
        out.append(b"- " + t["language"].encode())
        for key, value in t.get("strings", {}).items():
            out.append(b"  %-16s: " % key.encode() + raw(t["strings"], key))
    return out


def check_modsurvey(text, values):
    files = re.split(rb"(?m)^filename: ", text)[1:]
    same("run", len(files), len(values))
    for chunk, obj in zip(files, values):
        lines = Lines(chunk.split(b"\n"))
        name = lines.take()
        where = name.decode(errors="replace")
        same(where, name, raw(obj, "file"))
        if "stage" in obj:
            same(where, lines.take(), obj["error"].encode())
            continue
        if obj["format"] in ("unknown", "DOS"):
            same(where, lines.take(), obj["format_text"].encode())
            continue
        same(where, lines.take(), b"DOS-stub: %d bytes" % obj["dos_stub_size"])
        if obj["format"] == "other":
            same(where, lines.take(), obj["format_text"].encode())
            continue
        check_headers(where, lines, obj)
        check_rest(where, lines, obj, CUT_LINE in chunk)
        if lines.peek() == b"Version Info:" and not obj.get("cut") and "version_info" in obj:
            lines.take()
            check_directory_lines(where + ", version info", lines, version_lines(obj))


def dllneeds_functions(m):
    out = [b"  hint name", b"  ---- ----"]
    for f in m.get("functions", []):
        if "Ordinal" in f:
            out.append(b"%6d <ordinal>" % f["Ordinal"])
        else:
            out.append(b"%6d " % f["Hint"] + raw(f, "name")[:50].ljust(20))
    return out


def dllneeds_text(obj):
    """The quiet listing of one file with "-a", as the JSON's values give it:
    the modules, the line that says why their listing failed, then the
    delay-loaded modules and the line that says why theirs failed."""
    out = [raw(obj, "file")]
    result = obj["result"]
    if result == 1:
        return out + [b"cannot load file"]
    if result == 2:
        return out + [obj["error"].encode(), b"cannot skip DOS stub"]
    if 3 <= result <= 6:
        return out + [obj["error"].encode()]
    if result == 7:
        out.append(obj["error"].encode())
    elif obj.get("no_imports"):
        out.append(b"no imports")
    else:
        for m in obj.get("modules", []):
            out += [b"", b'from "' + raw(m, "module") + b'":'] + dllneeds_functions(m)
        if result == 8:
            out.append(obj["error"].encode())
    for m in obj.get("delay_modules", []):
        out += [b"", b'from "' + raw(m, "module") + b'" (delay-load):'] + dllneeds_functions(m)
    if "delay_error" in obj:
        out.append(obj["delay_error"].encode())
    return out


def check_dllneeds(text, values):
    """`dllneeds -k -a FILE...` against `dllneeds --json FILE...`: each file's
    listing as its object gives it; a file cut by the budget up to the cut."""
    at = 0
    for number, obj in enumerate(values):
        where = obj["file"]
        expected = b"\n".join(dllneeds_text(obj)) + b"\n"
        if obj.get("cut") or obj.get("shrank") or CUT_LINE in text[at:at + len(expected) + 200]:
            # Compared up to the cut; the next file's listing starts at its name.
            following = values[number + 1:]
            head = b"\n" + raw(following[0], "file") + b"\n" if following else None
            end = text.find(head, at) + 1 if head else len(text)
            got = text[at:end]
            cut = got.find(CUT_LINE)
            shown = got[:cut] if cut >= 0 else got
            # Each output is cut by its own budget: up to the shorter one,
            # without the line that either cut may have ended early, they agree.
            a = expected[: expected.rfind(b"\n", 0, len(expected) - 1) + 1]
            b = shown[: shown.rfind(b"\n", 0, len(shown) - 1) + 1]
            n = min(len(a), len(b))
            if a[:n] != b[:n]:
                fail(where, "the listing before the cut differs from the JSON")
            at = end
            continue
        same(where, text[at:at + len(expected)], expected)
        at += len(expected)
    same("run", at, len(text))


def main():
    text = open(sys.argv[2], "rb").read()
    values = [json.loads(line) for line in open(sys.argv[3], "rb").read().decode("utf-8").splitlines()]
    if sys.argv[1] == "modsurvey":
        check_modsurvey(text, values)
    else:
        check_dllneeds(text, values)
    for problem in problems[:40]:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
