# SPDX-License-Identifier: MIT
"""Writes PE images, PE32 and PE32+, for the benchmarks and the fuzz scripts.

Two levels:

- `write_headers` puts the DOS header, the NT headers, the data directories
  and the section table into a buffer, each field by the name the format
  gives it; fields that are not named stay as the buffer holds them (zero in a
  new buffer). Scripts that build hostile or minimal images use it directly.
- `Image` lays out a whole valid image: sections added in RVA order, aligned
  in memory and in the file, the sizes and bases of the optional header
  computed from them, and a bound import directory placed in the headers.
  `Blob` collects a section's bytes and gives the RVA of each piece.

The layout of a PE32 or PE32+ image is one `Layout` object (`PE32`,
`PE32PLUS`): where each field of the optional header lies and how wide it is,
where the data directories and the section table begin, how wide an import
thunk is and which bit marks an import by ordinal, and which relocation type
fixes an address of the image's word size.
"""

import struct

# The NT headers begin with the 4-byte signature, then the file header.
FILE_HEADER = [
    ("Machine", "H"),
    ("NumberOfSections", "H"),
    ("TimeDateStamp", "I"),
    ("PointerToSymbolTable", "I"),
    ("NumberOfSymbols", "I"),
    ("SizeOfOptionalHeader", "H"),
    ("Characteristics", "H"),
]

# The optional header without its data directories. Where the two layouts
# differ: PE32+ has no BaseOfData, and its ImageBase and the four stack and
# heap sizes are 64-bit.
OPTIONAL_HEADER32 = [
    ("Magic", "H"), ("MajorLinkerVersion", "B"), ("MinorLinkerVersion", "B"),
    ("SizeOfCode", "I"), ("SizeOfInitializedData", "I"), ("SizeOfUninitializedData", "I"),
    ("AddressOfEntryPoint", "I"), ("BaseOfCode", "I"), ("BaseOfData", "I"), ("ImageBase", "I"),
    ("SectionAlignment", "I"), ("FileAlignment", "I"),
    ("MajorOperatingSystemVersion", "H"), ("MinorOperatingSystemVersion", "H"),
    ("MajorImageVersion", "H"), ("MinorImageVersion", "H"),
    ("MajorSubsystemVersion", "H"), ("MinorSubsystemVersion", "H"), ("Win32VersionValue", "I"),
    ("SizeOfImage", "I"), ("SizeOfHeaders", "I"), ("CheckSum", "I"), ("Subsystem", "H"),
    ("DllCharacteristics", "H"),
    ("SizeOfStackReserve", "I"), ("SizeOfStackCommit", "I"), ("SizeOfHeapReserve", "I"),
    ("SizeOfHeapCommit", "I"),
    ("LoaderFlags", "I"), ("NumberOfRvaAndSizes", "I"),
]
OPTIONAL_HEADER64 = [
    ("Magic", "H"), ("MajorLinkerVersion", "B"), ("MinorLinkerVersion", "B"),
    ("SizeOfCode", "I"), ("SizeOfInitializedData", "I"), ("SizeOfUninitializedData", "I"),
    ("AddressOfEntryPoint", "I"), ("BaseOfCode", "I"), ("ImageBase", "Q"),
    ("SectionAlignment", "I"), ("FileAlignment", "I"),
    ("MajorOperatingSystemVersion", "H"), ("MinorOperatingSystemVersion", "H"),
    ("MajorImageVersion", "H"), ("MinorImageVersion", "H"),
    ("MajorSubsystemVersion", "H"), ("MinorSubsystemVersion", "H"), ("Win32VersionValue", "I"),
    ("SizeOfImage", "I"), ("SizeOfHeaders", "I"), ("CheckSum", "I"), ("Subsystem", "H"),
    ("DllCharacteristics", "H"),
    ("SizeOfStackReserve", "Q"), ("SizeOfStackCommit", "Q"), ("SizeOfHeapReserve", "Q"),
    ("SizeOfHeapCommit", "Q"),
    ("LoaderFlags", "I"), ("NumberOfRvaAndSizes", "I"),
]

SECTION_HEADER = [
    ("Name", "8s"), ("VirtualSize", "I"), ("VirtualAddress", "I"), ("SizeOfRawData", "I"),
    ("PointerToRawData", "I"), ("PointerToRelocations", "I"), ("PointerToLinenumbers", "I"),
    ("NumberOfRelocations", "H"), ("NumberOfLinenumbers", "H"), ("Characteristics", "I"),
]
SECTION_HEADER_SIZE = 40
DIRECTORY_ENTRIES = 16

# Machines and the relocation types that fix an address of the word size.
MACHINE_I386 = 0x014C
MACHINE_AMD64 = 0x8664
REL_BASED_HIGHLOW = 3
REL_BASED_DIR64 = 10


def _offsets(fields, start):
    """{name: (offset, struct code)} of fields laid out one after another."""
    table = {}
    at = start
    for name, code in fields:
        table[name] = (at, code)
        at += struct.calcsize("<" + code)
    return table, at


class Layout:
    """Where the fields of one kind of NT headers lie, from the start of the
    NT headers, and the widths that follow from the image's word size."""

    def __init__(self, name, magic, optional_header, thunk_code, address_relocation):
        self.name = name
        self.magic = magic
        file_header, optional_start = _offsets(FILE_HEADER, 4)
        optional, self.directories = _offsets(optional_header, optional_start)
        self.fields = {**file_header, **optional}
        self.section_table = self.directories + 8 * DIRECTORY_ENTRIES
        self.optional_header_size = self.section_table - optional_start
        self.thunk_code = thunk_code
        self.thunk_size = struct.calcsize("<" + thunk_code)
        self.ordinal_flag = 1 << (8 * self.thunk_size - 1)
        self.address_relocation = address_relocation

    def has(self, field):
        return field in self.fields

    def thunk(self, value):
        """One import name or address table entry."""
        return struct.pack("<" + self.thunk_code, value)


PE32 = Layout("PE32", 0x10B, OPTIONAL_HEADER32, "I", REL_BASED_HIGHLOW)
PE32PLUS = Layout("PE32+", 0x20B, OPTIONAL_HEADER64, "Q", REL_BASED_DIR64)
assert (PE32.directories, PE32.section_table, PE32.optional_header_size) == (120, 248, 0xE0)
assert (PE32PLUS.directories, PE32PLUS.section_table, PE32PLUS.optional_header_size) == (136, 264, 0xF0)
assert PE32PLUS.fields["ImageBase"][0] == 48 and PE32PLUS.fields["SizeOfStackReserve"][0] == 96


def align(value, to):
    return (value + to - 1) // to * to


def write_headers(buffer, layout, nt, fields, directories=(), sections=(), stub=b""):
    """Writes into `buffer` (a bytearray long enough to hold them) the DOS
    header's e_magic and e_lfanew, `stub` after the DOS header, the signature,
    the Magic of `layout`, every file or optional header field named in
    `fields`, the data directories {index: (rva, size)} and the section
    headers (each a dict of section header fields; those left out stay
    zero). NumberOfSections is not set from `sections`: name it in `fields`."""
    buffer[0:2] = b"MZ"
    struct.pack_into("<I", buffer, 0x3C, nt)
    buffer[0x40:0x40 + len(stub)] = stub
    buffer[nt:nt + 4] = b"PE\0\0"
    for name, value in {"Magic": layout.magic, **fields}.items():
        offset, code = layout.fields[name]
        struct.pack_into("<" + code, buffer, nt + offset, value)
    for index, (rva, size) in dict(directories).items():
        struct.pack_into("<II", buffer, nt + layout.directories + 8 * index, rva, size)
    table, _ = _offsets(SECTION_HEADER, 0)
    for k, section in enumerate(sections):
        header = nt + layout.section_table + SECTION_HEADER_SIZE * k
        for name, value in section.items():
            offset, code = table[name]
            struct.pack_into("<" + code, buffer, header + offset, value)


class Image:
    """A valid DLL laid out from its sections. Sections are added in RVA
    order; each builder is called with the RVA at which its section will lie
    and returns the section's bytes."""

    def __init__(self, layout=PE32, headers_size=0x1000, section_alignment=0x1000, file_alignment=0x200,
                 **fields):
        """`fields`: optional and file header values that the image does not
        compute itself (Machine, ImageBase, versions, stack sizes, ...)."""
        self.layout = layout
        self.headers_size = headers_size
        self.section_alignment = section_alignment
        self.file_alignment = file_alignment
        self.fields = fields
        self.sections = []  # (name, rva, data, virtual_size, flags)
        self.directories = [(0, 0)] * DIRECTORY_ENTRIES
        self.next_rva = headers_size
        self.bound_imports = b""  # placed in the headers, after the section table
        self.stub = b"This program cannot be run in DOS mode."
        self.nt = 0x80

    def add(self, name, flags, build, virtual_size=None):
        rva = self.next_rva
        data = build(rva)
        size = virtual_size if virtual_size is not None else len(data)
        self.sections.append((name, rva, data, max(size, 1), flags))
        self.next_rva = align(rva + max(size, len(data), 1), self.section_alignment)
        return rva

    def directory(self, index, rva, size):
        self.directories[index] = (rva, size)

    def write(self, path):
        layout = self.layout
        section_table = self.nt + layout.section_table
        headers_used = section_table + SECTION_HEADER_SIZE * len(self.sections)
        bound_offset = align(headers_used, 16)
        if self.bound_imports:
            self.directory(11, bound_offset, len(self.bound_imports))
            headers_used = bound_offset + len(self.bound_imports)
        assert headers_used <= self.headers_size

        raw = self.headers_size
        placed = []  # (name, rva, data, vsize, flags, pointer, raw_size)
        for name, rva, data, vsize, flags in self.sections:
            raw_size = align(len(data), self.file_alignment)
            placed.append((name, rva, data, vsize, flags, raw if raw_size else 0, raw_size))
            raw += raw_size

        code_rva = next((p[1] for p in placed if p[4] & 0x20), 0)
        fields = {
            "NumberOfSections": len(placed),
            "SizeOfOptionalHeader": layout.optional_header_size,
            "SizeOfCode": sum(p[6] for p in placed if p[4] & 0x20),
            "SizeOfInitializedData": sum(p[6] for p in placed if p[4] & 0x40),
            "AddressOfEntryPoint": code_rva + 0x10 if code_rva else 0,
            "BaseOfCode": code_rva,
            "SectionAlignment": self.section_alignment,
            "FileAlignment": self.file_alignment,
            "SizeOfImage": self.next_rva,
            "SizeOfHeaders": self.headers_size,
            "NumberOfRvaAndSizes": DIRECTORY_ENTRIES,
        }
        if layout.has("BaseOfData"):
            fields["BaseOfData"] = next((p[1] for p in placed if p[4] & 0x40), 0)
        fields.update(self.fields)

        head = bytearray(self.headers_size)
        write_headers(head, layout, self.nt, fields, enumerate(self.directories),
                      [{"Name": name, "VirtualSize": vsize, "VirtualAddress": rva, "SizeOfRawData": raw_size,
                        "PointerToRawData": pointer, "Characteristics": flags}
                       for name, rva, data, vsize, flags, pointer, raw_size in placed],
                      self.stub)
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
