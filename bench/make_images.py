#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the benchmark images: large, valid PE32 DLLs, each stressing one
table of the reports, and one image that holds all of them together.

    bench/make_images.py [directory]        (default: bench/images)

Every image is a plain i386 DLL: headers of 0x2000 bytes, sections aligned to
0x1000 in memory and 0x200 in the file, each table in a section of its own.
The images are generated, never committed (bench/images is ignored).
"""

import os
import struct
import sys

SECTION_ALIGNMENT = 0x1000
FILE_ALIGNMENT = 0x200
HEADERS_SIZE = 0x2000  # room for the bound import directory
IMAGE_BASE = 0x10000000
STAMP = 0x5F5E1000  # 2020-09-13

CODE = 0x60000020  # code, executable, readable
IDATA = 0x40000040  # initialized data, readable
RELOC_FLAGS = 0x42000040  # initialized data, discardable, readable


def align(value, to):
    return (value + to - 1) // to * to


class Image:
    """Sections are added in RVA order; each builder is called with the RVA at
    which its section will lie and returns the section's bytes."""

    def __init__(self):
        self.sections = []  # (name, rva, data, virtual_size, flags)
        self.directories = [(0, 0)] * 16
        self.next_rva = HEADERS_SIZE
        self.bound_imports = b""  # placed in the headers, after the section table

    def add(self, name, flags, build, virtual_size=None):
        rva = self.next_rva
        data = build(rva)
        size = virtual_size if virtual_size is not None else len(data)
        self.sections.append((name, rva, data, max(size, 1), flags))
        self.next_rva = align(rva + max(size, len(data), 1), SECTION_ALIGNMENT)
        return rva

    def directory(self, index, rva, size):
        self.directories[index] = (rva, size)

    def write(self, path):
        nt = 0x80
        section_table = nt + 24 + 0xE0
        headers_used = section_table + 40 * len(self.sections)
        bound_offset = align(headers_used, 16)
        if self.bound_imports:
            self.directory(11, bound_offset, len(self.bound_imports))
            headers_used = bound_offset + len(self.bound_imports)
        assert headers_used <= HEADERS_SIZE

        raw = HEADERS_SIZE
        placed = []
        for name, rva, data, vsize, flags in self.sections:
            raw_size = align(len(data), FILE_ALIGNMENT)
            placed.append((name, rva, data, vsize, flags, raw if raw_size else 0, raw_size))
            raw += raw_size

        code_size = sum(p[6] for p in placed if p[4] & 0x20)
        data_size = sum(p[6] for p in placed if p[4] & 0x40)
        code_rva = next((p[1] for p in placed if p[4] & 0x20), 0)
        data_rva = next((p[1] for p in placed if p[4] & 0x40), 0)

        head = bytearray(HEADERS_SIZE)
        head[0:2] = b"MZ"
        struct.pack_into("<I", head, 0x3C, nt)
        head[0x40:0x40 + 39] = b"This program cannot be run in DOS mode."
        struct.pack_into("<4sHHIIIHH", head, nt, b"PE\0\0", 0x014C, len(placed), STAMP, 0, 0, 0xE0,
                         0x2102)  # 32-bit machine, executable, DLL
        o = nt + 24
        struct.pack_into("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", head, o,
                         0x10B, 14, 0, code_size, data_size, 0,
                         code_rva + 0x10 if code_rva else 0, code_rva, data_rva,
                         IMAGE_BASE, SECTION_ALIGNMENT, FILE_ALIGNMENT,
                         6, 0, 1, 2, 6, 0, 0,
                         self.next_rva, HEADERS_SIZE, 0, 2, 0x0140,
                         0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
        for i, (rva, size) in enumerate(self.directories):
            struct.pack_into("<II", head, o + 96 + 8 * i, rva, size)
        for i, (name, rva, data, vsize, flags, pointer, raw_size) in enumerate(placed):
            struct.pack_into("<8sIIIIIIHHI", head, section_table + 40 * i, name, vsize, rva, raw_size,
                             pointer, 0, 0, 0, 0, flags)
        head[bound_offset:bound_offset + len(self.bound_imports)] = self.bound_imports

        with open(path, "wb") as f:
            f.write(head)
            for p in placed:
                f.write(p[2])
                f.write(b"\0" * (p[6] - len(p[2])))


class Blob:
    """A section's bytes under construction, with RVAs of what is put in."""

    def __init__(self, rva):
        self.rva = rva
        self.data = bytearray()

    def put(self, data, alignment=4):
        self.data += b"\0" * (-len(self.data) % alignment)
        at = self.rva + len(self.data)
        self.data += data
        return at

    def reserve(self, n, alignment=4):
        return self.put(b"\0" * n, alignment)

    def offset(self, rva):
        return rva - self.rva


# --- exports -----------------------------------------------------------------

def export_section(slots, names, code_rva, module=b"bench.dll"):
    """`slots` address-table entries (every 97th left unused, one forwarded
    every 1000), `names` names spread over the used slots in turn."""

    def build(rva):
        b = Blob(rva)
        directory = b.reserve(40)
        name_rva = b.put(module + b"\0", 1)
        functions = b.reserve(4 * slots)
        name_pointers = b.reserve(4 * names)
        ordinals = b.reserve(2 * names, 2)
        used = [s for s in range(slots) if s % 97 != 96]
        addresses = bytearray(4 * slots)
        for s in used:
            struct.pack_into("<I", addresses, 4 * s, code_rva + 16 * s)
        for s in range(999, slots, 1000):
            if s % 97 != 96:
                struct.pack_into("<I", addresses, 4 * s, b.put(b"OTHER.Forwarded%d\0" % s, 1))
        pointer_table = bytearray(4 * names)
        ordinal_table = bytearray(2 * names)
        # Names in ascending order, as a linker sorts them.
        for n in range(names):
            struct.pack_into("<I", pointer_table, 4 * n, b.put(b"BenchFunction_%07d\0" % n, 1))
            struct.pack_into("<H", ordinal_table, 2 * n, used[(n * 7919) % len(used)])
        o = b.offset(functions)
        b.data[o:o + 4 * slots] = addresses
        o = b.offset(name_pointers)
        b.data[o:o + 4 * names] = pointer_table
        o = b.offset(ordinals)
        b.data[o:o + 2 * names] = ordinal_table
        struct.pack_into("<IIHHIIIIIII", b.data, b.offset(directory), 0, STAMP, 1, 0, name_rva, 1, slots,
                         names, functions, name_pointers, ordinals)
        build.size = len(b.data)
        return bytes(b.data)

    return build


# --- imports -----------------------------------------------------------------

def module_name(m):
    return b"BENCHMOD%03d.dll" % m


def import_section(modules, functions, bound=False):
    """`modules` descriptors of `functions` imports each; every 25th import by
    ordinal. Bound images carry new-style stamps and bound addresses."""

    def build(rva):
        b = Blob(rva)
        descriptors = b.reserve(20 * (modules + 1))
        iat_start = b.rva + len(b.data)
        iats = [b.reserve(4 * (functions + 1)) for _ in range(modules)]
        iat_end = b.rva + len(b.data)
        ilts = [b.reserve(4 * (functions + 1)) for _ in range(modules)]
        for m in range(modules):
            entries = bytearray(4 * (functions + 1))
            bound_addresses = bytearray(4 * (functions + 1))
            for f in range(functions):
                if f % 25 == 24:
                    value = 0x80000000 | (f + 1)
                else:
                    value = b.put(struct.pack("<H", f) + b"Mod%03dImportedFunction%04d\0" % (m, f), 2)
                struct.pack_into("<I", entries, 4 * f, value)
                struct.pack_into("<I", bound_addresses, 4 * f, 0x70000000 + 0x10000 * m + 16 * f if bound else value)
            o = b.offset(ilts[m])
            b.data[o:o + len(entries)] = entries
            o = b.offset(iats[m])
            b.data[o:o + len(entries)] = bound_addresses
            name_rva = b.put(module_name(m) + b"\0", 2)
            struct.pack_into("<IIIII", b.data, b.offset(descriptors) + 20 * m, ilts[m],
                             0xFFFFFFFF if bound else 0, 0xFFFFFFFF if bound else 0, name_rva, iats[m])
        build.size = len(b.data)
        build.iat = (iat_start, iat_end - iat_start)
        return bytes(b.data)

    return build


def bound_import_directory(modules):
    """Descriptors for the first `modules` imported modules, every 10th with
    two forwarder references. Names follow the records, by offset."""
    records = []
    for m in range(modules):
        forwarders = [m + 1000, m + 2000] if m % 10 == 0 else []
        records.append((module_name(m), len(forwarders)))
        records += [(module_name(f), None) for f in forwarders]
    table_size = 8 * (len(records) + 1)
    names = bytearray()
    out = bytearray()
    for name, forwarders in records:
        offset = table_size + len(names)
        names += name + b"\0"
        out += struct.pack("<IHH", STAMP + 1, offset, forwarders if forwarders is not None else 0)
    out += b"\0" * 8
    return bytes(out + names)


# --- base relocations ----------------------------------------------------------

def relocation_section(entries, pages_rva, per_block=500):
    """`entries` entries in blocks of `per_block` (one block per page, HIGHLOW
    entries 8 bytes apart, a few of the other types), then the 0 page."""

    def build(rva):
        out = bytearray()
        page = 0
        left = entries
        types = [3] * 13 + [1, 2, 0]
        while left > 0:
            n = min(per_block, left)
            left -= n
            block = bytearray(struct.pack("<II", pages_rva + SECTION_ALIGNMENT * page, 8 + 2 * n))
            block += struct.pack("<%dH" % n, *((types[i % 16] << 12) | ((8 * i) & 0xFFF) for i in range(n)))
            out += block
            page += 1
        out += b"\0" * 8
        build.size = len(out)
        build.pages = page
        return bytes(out)

    return build


# --- resources -----------------------------------------------------------------

def utf16(text):
    return text.encode("utf-16-le")


def version_block():
    """A VS_VERSIONINFO tree: fixed file info, one string table, one translation."""

    def node(key, value=b"", children=(), text=False):
        body = bytearray(struct.pack("<HHH", 0, 0, 1 if text else 0))
        body += utf16(key) + b"\0\0"
        body += b"\0" * (-len(body) % 4)
        body += value
        for child in children:
            body += b"\0" * (-len(body) % 4)
            body += child
        value_length = len(value) // 2 if text else len(value)
        struct.pack_into("<HH", body, 0, len(body), value_length)
        return bytes(body)

    def string(key, value):
        return node(key, utf16(value) + b"\0\0", text=True)

    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, 0x00020003, 0x00040005, 0x00020003, 0x00040005,
                        0x3F, 0, 0x00040004, 2, 0, 0, 0)
    strings = [
        ("CompanyName", "Benchmark Images Ltd."),
        ("FileDescription", "Large image for the report benchmark"),
        ("FileVersion", "2.3.4.5"),
        ("InternalName", "bench"),
        ("LegalCopyright", "Copyright (C) 2020 Benchmark Images Ltd."),
        ("OriginalFilename", "bench.dll"),
        ("ProductName", "Report benchmark"),
        ("ProductVersion", "2.3.4.5"),
    ]
    table = node("040904b0", children=[string(k, v) for k, v in strings], text=True)
    string_info = node("StringFileInfo", children=[table], text=True)
    var_info = node("VarFileInfo", children=[node("Translation", struct.pack("<HH", 0x0409, 0x04B0))], text=True)
    return node("VS_VERSION_INFO", fixed, [string_info, var_info])


LANGUAGES = [0x0409, 0x0407, 0x040C, 0x0411, 0x0804, 0x0419, 0x0C0A, 0x0000]


def resource_tree_wide(leaves):
    """Types 3, 6, 10 and two named types; ids and names under each; every
    resource in the eight languages above. Also the version resource."""
    per_type = leaves // (5 * len(LANGUAGES))
    tree = {}
    for t in [3, 6, 10, "BENCHDATA", "MANIFESTS"]:
        resources = {}
        for r in range(per_type):
            key = r + 1 if r % 4 else "RES_%s_%d" % (t, r)
            resources[key] = {lang: b"resource data %s %d" % (str(t).encode(), r) for lang in LANGUAGES}
        tree[t] = resources
    tree[16] = {1: {0x0409: version_block()}}
    return tree


def resource_tree_deep(depth):
    """A chain of `depth` directories below one RCdata resource; each level
    holds a leaf and the next directory."""
    node = {0x0409: b"bottom"}
    for level in range(depth - 2):
        node = {level + 1: node, 0x10000 + level: b"leaf"}
    return {10: {1: node}, 16: {1: {0x0409: version_block()}}}


def resource_section(tree):
    """Lays out a tree of dicts: keys are ids (int < 0x10000) or names (str);
    a leaf is bytes at the third level or a key >= 0x10000 (an id in its low 16
    bits). Directories first, then data entries, names and data."""

    def build(rva):
        directories = []  # (node, offset) in breadth-first order
        order = [tree]
        i = 0
        size = 0
        offsets = {}
        while i < len(order):
            node = order[i]
            offsets[id(node)] = size
            size += 16 + 8 * len(node)
            for value in node.values():
                if isinstance(value, dict):
                    order.append(value)
            i += 1
        data_entries = {}
        leaves = []
        for node in order:
            for key, value in node.items():
                if not isinstance(value, dict):
                    data_entries[(id(node), key)] = size
                    leaves.append(value)
                    size += 16
        names = {}
        name_bytes = bytearray()
        for node in order:
            for key in node:
                if isinstance(key, str) and key not in names:
                    names[key] = size + len(name_bytes)
                    name_bytes += struct.pack("<H", len(key)) + utf16(key)
        size += len(name_bytes)
        out = bytearray(size)
        out[size - len(name_bytes):] = name_bytes
        leaf_data = bytearray()
        data_base = align(size, 4)
        for node in order:
            named = sorted(k for k in node if isinstance(k, str))
            numbered = sorted(k for k in node if not isinstance(k, str))
            at = offsets[id(node)]
            struct.pack_into("<IIHHHH", out, at, 0, STAMP, 4, 0, len(named), len(numbered))
            for n, key in enumerate(named + numbered):
                value = node[key]
                name_field = (0x80000000 | names[key]) if isinstance(key, str) else (key & 0xFFFF)
                if isinstance(value, dict):
                    target = 0x80000000 | offsets[id(value)]
                else:
                    target = data_entries[(id(node), key)]
                    leaf_data += b"\0" * (-len(leaf_data) % 4)
                    struct.pack_into("<IIII", out, target, rva + data_base + len(leaf_data), len(value), 1252, 0)
                    leaf_data += value
                struct.pack_into("<II", out, at + 16 + 8 * n, name_field, target)
        out += b"\0" * (data_base - size) + leaf_data
        build.size = size
        return bytes(out)

    return build


# --- the images ----------------------------------------------------------------

def code_section(size):
    return lambda rva: b"\xC3" * 16 + b"\0" * (size - 16)


def exports_image(path, slots, names):
    image = Image()
    code = image.add(b".text", CODE, code_section(16 * slots))
    build = export_section(slots, names, code)
    rva = image.add(b".edata", IDATA, build)
    image.directory(0, rva, build.size)
    image.write(path)


def imports_image(path, modules, functions):
    image = Image()
    image.add(b".text", CODE, code_section(0x1000))
    build = import_section(modules, functions)
    rva = image.add(b".idata", IDATA, build)
    image.directory(1, rva, 20 * (modules + 1))
    image.directory(12, *build.iat)
    image.write(path)


def relocations_image(path, entries):
    image = Image()
    pages = (entries + 499) // 500
    code = image.add(b".text", CODE, code_section(0x1000), virtual_size=pages * SECTION_ALIGNMENT)
    build = relocation_section(entries, code)
    rva = image.add(b".reloc", RELOC_FLAGS, build)
    image.directory(5, rva, build.size)
    image.write(path)


def resources_image(path, tree):
    image = Image()
    image.add(b".text", CODE, code_section(0x1000))
    build = resource_section(tree)
    rva = image.add(b".rsrc", IDATA, build)
    image.directory(2, rva, build.size)
    image.write(path)


def everything_image(path):
    """All of the tables above in one image of about 80 MB, the imports bound
    (new style) with a bound import directory, and version information."""
    image = Image()
    entries = 5_000_000
    pages = (entries + 499) // 500
    code = image.add(b".text", CODE, code_section(64 << 20))
    exports = export_section(65535, 200000, code, b"everything.dll")
    image.directory(0, image.add(b".edata", IDATA, exports), exports.size)
    imports = import_section(200, 250, bound=True)
    image.directory(1, image.add(b".idata", IDATA, imports), 20 * 201)
    image.directory(12, *imports.iat)
    resources = resource_section(resource_tree_wide(10000))
    image.directory(2, image.add(b".rsrc", IDATA, resources), resources.size)
    relocations = relocation_section(entries, code)
    image.directory(5, image.add(b".reloc", RELOC_FLAGS, relocations), relocations.size)
    image.bound_imports = bound_import_directory(200)
    image.write(path)


IMAGES = {
    "exports-20000.dll": lambda p: exports_image(p, 20000, 20000),
    "exports-60000.dll": lambda p: exports_image(p, 60000, 60000),
    "exports-65535x200000.dll": lambda p: exports_image(p, 65535, 200000),
    "imports-200x250.dll": lambda p: imports_image(p, 200, 250),
    "relocs-1m.dll": lambda p: relocations_image(p, 1_000_000),
    "relocs-5m.dll": lambda p: relocations_image(p, 5_000_000),
    "resources-wide.dll": lambda p: resources_image(p, resource_tree_wide(10000)),
    "resources-deep.dll": lambda p: resources_image(p, resource_tree_deep(200)),
    "everything.dll": everything_image,
}


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "images")
    os.makedirs(directory, exist_ok=True)
    for name, make in IMAGES.items():
        path = os.path.join(directory, name)
        if os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(__file__):
            continue
        make(path + ".tmp")
        os.replace(path + ".tmp", path)
        print("wrote %s (%d bytes)" % (path, os.path.getsize(path)))


if __name__ == "__main__":
    main()
