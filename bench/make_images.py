#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the benchmark images: large, valid PE32 DLLs, each stressing one
table of the reports, and one image that holds all of them together, in PE32
and in PE32+.

    bench/make_images.py [directory]        (default: bench/images)

Every PE32 image is a plain i386 DLL: headers of 0x2000 bytes, sections
aligned to 0x1000 in memory and 0x200 in the file, each table in a section of
its own. The PE32+ image is the same for x86-64: 64-bit import thunks and
bound addresses, dir64 relocations. The images are written through
pe_image.py, generated, never committed (bench/images is ignored).
"""

import os
import struct
import sys

import pe_image
from pe_image import MACHINE_AMD64, MACHINE_I386, PE32, PE32PLUS, Blob, Image, align

SECTION_ALIGNMENT = 0x1000
FILE_ALIGNMENT = 0x200
HEADERS_SIZE = 0x2000  # room for the bound import directory
IMAGE_BASE = 0x10000000
IMAGE_BASE64 = 0x180000000
STAMP = 0x5F5E1000  # 2020-09-13

CODE = 0x60000020  # code, executable, readable
IDATA = 0x40000040  # initialized data, readable
RELOC_FLAGS = 0x42000040  # initialized data, discardable, readable


def new_image(layout=PE32):
    """An empty DLL of the given layout: i386 for PE32, x86-64 for PE32+."""
    if layout is PE32:
        machine, characteristics, base, dll = MACHINE_I386, 0x2102, IMAGE_BASE, 0x0140  # 32-bit machine
    else:
        machine, characteristics, base, dll = MACHINE_AMD64, 0x2022, IMAGE_BASE64, 0x0160  # large addresses
    return Image(layout, HEADERS_SIZE, SECTION_ALIGNMENT, FILE_ALIGNMENT,
                 Machine=machine, TimeDateStamp=STAMP, Characteristics=characteristics,  # executable, DLL
                 MajorLinkerVersion=14, ImageBase=base,
                 MajorOperatingSystemVersion=6, MajorImageVersion=1, MinorImageVersion=2,
                 MajorSubsystemVersion=6, Subsystem=2, DllCharacteristics=dll,
                 SizeOfStackReserve=0x100000, SizeOfStackCommit=0x1000,
                 SizeOfHeapReserve=0x100000, SizeOfHeapCommit=0x1000)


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


def import_section(modules, functions, bound=False, layout=PE32):
    """`modules` descriptors of `functions` imports each; every 25th import by
    ordinal. Bound images carry new-style stamps and bound addresses (above
    4 GiB in a PE32+ image). The thunks are as wide as the layout's."""
    thunk = layout.thunk_size
    bound_base = 0x70000000 if layout is PE32 else 0x7FF870000000

    def build(rva):
        b = Blob(rva)
        descriptors = b.reserve(20 * (modules + 1))
        iat_start = b.rva + len(b.data)
        iats = [b.reserve(thunk * (functions + 1)) for _ in range(modules)]
        iat_end = b.rva + len(b.data)
        ilts = [b.reserve(thunk * (functions + 1)) for _ in range(modules)]
        for m in range(modules):
            entries = bytearray(thunk * (functions + 1))
            bound_addresses = bytearray(thunk * (functions + 1))
            for f in range(functions):
                if f % 25 == 24:
                    value = layout.ordinal_flag | (f + 1)
                else:
                    value = b.put(struct.pack("<H", f) + b"Mod%03dImportedFunction%04d\0" % (m, f), 2)
                entries[thunk * f:thunk * (f + 1)] = layout.thunk(value)
                address = bound_base + 0x10000 * m + 16 * f if bound else value
                bound_addresses[thunk * f:thunk * (f + 1)] = layout.thunk(address)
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

def relocation_section(entries, pages_rva, per_block=500, layout=PE32):
    """`entries` entries in blocks of `per_block` (one block per page, entries
    8 bytes apart that fix an address of the layout's width, HIGHLOW or dir64,
    a few of the other types), then the 0 page."""

    def build(rva):
        out = bytearray()
        page = 0
        left = entries
        types = [layout.address_relocation] * 13 + [1, 2, 0]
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
    image = new_image()
    code = image.add(b".text", CODE, code_section(16 * slots))
    build = export_section(slots, names, code)
    rva = image.add(b".edata", IDATA, build)
    image.directory(0, rva, build.size)
    image.write(path)


def imports_image(path, modules, functions):
    image = new_image()
    image.add(b".text", CODE, code_section(0x1000))
    build = import_section(modules, functions)
    rva = image.add(b".idata", IDATA, build)
    image.directory(1, rva, 20 * (modules + 1))
    image.directory(12, *build.iat)
    image.write(path)


def relocations_image(path, entries):
    image = new_image()
    pages = (entries + 499) // 500
    code = image.add(b".text", CODE, code_section(0x1000), virtual_size=pages * SECTION_ALIGNMENT)
    build = relocation_section(entries, code)
    rva = image.add(b".reloc", RELOC_FLAGS, build)
    image.directory(5, rva, build.size)
    image.write(path)


def resources_image(path, tree):
    image = new_image()
    image.add(b".text", CODE, code_section(0x1000))
    build = resource_section(tree)
    rva = image.add(b".rsrc", IDATA, build)
    image.directory(2, rva, build.size)
    image.write(path)


def everything_image(path, layout=PE32, module=b"everything.dll"):
    """All of the tables above in one image of about 80 MB, the imports bound
    (new style) with a bound import directory, and version information."""
    image = new_image(layout)
    entries = 5_000_000
    code = image.add(b".text", CODE, code_section(64 << 20))
    exports = export_section(65535, 200000, code, module)
    image.directory(0, image.add(b".edata", IDATA, exports), exports.size)
    imports = import_section(200, 250, bound=True, layout=layout)
    image.directory(1, image.add(b".idata", IDATA, imports), 20 * 201)
    image.directory(12, *imports.iat)
    resources = resource_section(resource_tree_wide(10000))
    image.directory(2, image.add(b".rsrc", IDATA, resources), resources.size)
    relocations = relocation_section(entries, code, layout=layout)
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
    "everything64.dll": lambda p: everything_image(p, PE32PLUS, b"everything64.dll"),
}


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "images")
    os.makedirs(directory, exist_ok=True)
    # An image is written again when this script or the writer is newer.
    written_by = max(os.path.getmtime(__file__), os.path.getmtime(pe_image.__file__))
    for name, make in IMAGES.items():
        path = os.path.join(directory, name)
        if os.path.exists(path) and os.path.getmtime(path) >= written_by:
            continue
        make(path + ".tmp")
        os.replace(path + ".tmp", path)
        print("wrote %s (%d bytes)" % (path, os.path.getsize(path)))


if __name__ == "__main__":
    main()
