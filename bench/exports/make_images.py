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
    struct.pack_into("<H", head, 0, 0x5A4D)
    struct.pack_into("<I", head, 0x3C, NT)
    struct.pack_into("<I", head, NT, 0x4550)
    struct.pack_into("<HHIIIHH", head, NT + 4, 0x014C, 1, 0, 0, 0, 0xE0, 0x2102)
    struct.pack_into("<H", head, NT + 24, 0x010B)
    struct.pack_into("<I", head, NT + 52, 0x10000000)  # ImageBase
    struct.pack_into("<II", head, NT + 56, 0x1000, 0x200)  # alignments
    struct.pack_into("<I", head, NT + 80, SECTION_RVA + raw_size)  # SizeOfImage
    struct.pack_into("<I", head, NT + 84, SECTION_FILE)  # SizeOfHeaders
    struct.pack_into("<H", head, NT + 92, 3)
    struct.pack_into("<I", head, NT + 116, 16)
    struct.pack_into("<II", head, NT + 120, SECTION_RVA, directory_size)  # export directory
    section = NT + 248
    head[section:section + 8] = b".edata\0\0"
    struct.pack_into("<IIIII", head, section + 8, raw_size, SECTION_RVA, raw_size, SECTION_FILE, 0)
    struct.pack_into("<I", head, section + 36, 0x40000040)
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
