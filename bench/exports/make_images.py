#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes PE32 images with large export directories, for timing modsurvey.

usage: make_images.py OUTPUT_DIR

  exports_20000.dll   20,000 slots, each with one name
  exports_60000.dll   60,000 slots, each with one name
  exports_wide.dll    65,535 slots and 200,000 names spread over them
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from pe_image import MACHINE_I386, PE32, write_headers  # noqa: E402

SECTION_RVA = 0x1000
SECTION_FILE = 0x400
NT = 0x80


def image(functions, name_slots):
    """functions: slot count; name_slots: the slot of each name, in name order."""
    names = len(name_slots)
    directory_size = 40
    functions_at = SECTION_RVA + directory_size + 16
    names_at = functions_at + 4 * functions
    ordinals_at = names_at + 4 * names
    module_at = ordinals_at + 2 * names
    module = b"exports.dll\0"
    strings_at = module_at + len(module)

    strings = bytearray()
    pointers = bytearray()
    for n in range(names):
        pointers += struct.pack("<I", strings_at + len(strings))
        strings += b"Function_%07d\0" % n
    body = bytearray()
    body += struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, module_at, 1, functions, names,
                        functions_at, names_at, ordinals_at)
    body += bytes(16)
    # Code addresses lie outside the section, so none is taken as a forwarder.
    body += b"".join(struct.pack("<I", 0x80000000 + 16 * i) for i in range(functions))
    body += pointers
    body += b"".join(struct.pack("<H", slot) for slot in name_slots)
    body += module
    body += strings
    raw_size = (len(body) + 0x1FF) & ~0x1FF
    body += bytes(raw_size - len(body))

    head = bytearray(SECTION_FILE)
    write_headers(head, PE32, NT, {
        "Machine": MACHINE_I386, "NumberOfSections": 1, "SizeOfOptionalHeader": PE32.optional_header_size,
        "Characteristics": 0x2102,  # 32-bit machine, executable, DLL
        "ImageBase": 0x10000000, "SectionAlignment": 0x1000, "FileAlignment": 0x200,
        "SizeOfImage": SECTION_RVA + raw_size, "SizeOfHeaders": SECTION_FILE,
        "Subsystem": 3, "NumberOfRvaAndSizes": 16,
    }, {0: (SECTION_RVA, directory_size)}, [{
        "Name": b".edata", "VirtualSize": raw_size, "VirtualAddress": SECTION_RVA,
        "SizeOfRawData": raw_size, "PointerToRawData": SECTION_FILE, "Characteristics": 0x40000040,
    }])
    return bytes(head) + bytes(body)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cases = {
        "exports_20000.dll": (20000, list(range(20000))),
        "exports_60000.dll": (60000, list(range(60000))),
        # Names out of slot order, about three to a slot.
        "exports_wide.dll": (65535, [(n * 7919) % 65535 for n in range(200000)]),
    }
    for name, (functions, slots) in cases.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(image(functions, slots))
        print(os.path.join(out, name))


if __name__ == "__main__":
    main()
