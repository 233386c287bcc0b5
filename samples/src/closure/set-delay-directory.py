#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# set-delay-directory.py EXE VA: GNU ld links the delay-load descriptors of
# dlltool's import libraries but leaves the image's delay-load directory
# entry empty. This sets it to the table at the virtual address VA (the
# first descriptor), which must end with a zero descriptor within 8 entries.
import struct
import sys

path, va = sys.argv[1], int(sys.argv[2], 16)
data = bytearray(open(path, "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
magic = struct.unpack_from("<H", data, pe + 24)[0]
image_base = struct.unpack_from("<Q" if magic == 0x20B else "<I", data, pe + 24 + (24 if magic == 0x20B else 28))[0]
directories = pe + 24 + (112 if magic == 0x20B else 96)
rva = va - image_base
for i in range(sections):
    _, _, address, raw_size, raw_pointer = struct.unpack_from("<8sIIII", data, pe + 24 + optional_size + 40 * i)
    if address <= rva < address + raw_size:
        offset = raw_pointer + rva - address
        break
else:
    sys.exit(f"{path}: {va:#x} is in no section")
for count in range(1, 9):
    if not any(data[offset + 32 * count : offset + 32 * count + 32]):
        break
else:
    sys.exit(f"{path}: no zero descriptor ends the delay-load table")
struct.pack_into("<II", data, directories + 13 * 8, rva, 32 * (count + 1))
open(path, "wb").write(data)
