#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Hostile images built to make the work outgrow the input and the output.

Each case is a small image that a naive walk would spend far more time on
than on its bytes or on the text it prints: resource subdirectories shared
between parents or pointing back to an ancestor, and directories that every
one of thousands of overlapping sections reports again. Each program runs on
each case (modsurvey -r, dllneeds -d) with a time limit; the table shows the
input and output sizes, the time, and the output written per second. A case
fails when it takes longer than the limit, or longer than a second while
writing less than 10 MB a second (time that no output accounts for).

    fuzz/bounded_work.py [BUILD_DIR] [--keep DIR]   (default build/)
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'bench'))
from pe_image import PE32, write_headers  # noqa: E402

LIMIT = 30  # seconds


def image(sections, directories, size, nt=0x40, pieces=()):
    b = bytearray(size)
    write_headers(b, PE32, nt, {'Machine': 0x14C, 'NumberOfSections': len(sections), 'SizeOfOptionalHeader': 224,
                                'Characteristics': 0x2102, 'SizeOfHeaders': 0x200, 'SizeOfHeapCommit': 0x200,
                                'NumberOfRvaAndSizes': 16}, directories,
                  [{'Name': b'.s%05d\0' % (k % 100000), 'VirtualSize': raw_size, 'VirtualAddress': va,
                    'SizeOfRawData': raw_size, 'PointerToRawData': raw_pointer, 'Characteristics': 0x40000040}
                   for k, (va, raw_size, raw_pointer) in enumerate(sections)])
    for offset, data in pieces:
        b[offset:offset + len(data)] = data
    return bytes(b)


def first_raw(section_count):
    return (0x40 + 248 + 40 * section_count + 0xFFF) & ~0xFFF


def shared_resources(depth=60):
    """Each level's two entries share one subdirectory: 2^depth paths."""
    tree = bytearray()
    for d in range(depth):
        below = 32 * (d + 1)
        tree += struct.pack('<IIHHHH', 0, 0, 0, 0, 0, 2)
        tree += struct.pack('<IIII', 1, 0x80000000 | below, 2, 0x80000000 | below)
    tree += struct.pack('<IIHHHH', 0, 0, 0, 0, 0, 1) + struct.pack('<II', 1, 32 * depth + 24)
    tree += struct.pack('<IIII', 0x1000, 4, 0, 0)
    return image([(0x1000, len(tree), 0x1000)], {2: (0x1000, len(tree))}, 0x1000 + len(tree),
                 pieces=[(0x1000, tree)])


def resource_loops(width=2000):
    """Every entry of a wide directory leads back to the top level."""
    tree = struct.pack('<IIHHHH', 0, 0, 0, 0, 0, width)
    tree += b''.join(struct.pack('<II', i, 0x80000000) for i in range(width))
    return image([(0x1000, len(tree), 0x1000)], {2: (0x1000, len(tree))}, 0x1000 + len(tree),
                 pieces=[(0x1000, tree)])


def sections_over_shared_resources(section_count=3000, depth=20):
    """Thousands of sections that all hold one resource tree with shared subdirectories."""
    raw = first_raw(section_count)
    tree = bytearray()
    for d in range(depth):
        below = 32 * (d + 1)
        tree += struct.pack('<IIHHHH', 0, 0, 0, 0, 0, 2)
        tree += struct.pack('<IIII', 1, 0x80000000 | below, 2, 0x80000000 | below)
    tree += struct.pack('<IIHHHH', 0, 0, 0, 0, 0, 1) + struct.pack('<II', 1, 32 * depth + 24)
    tree += struct.pack('<IIII', 0x1000, 4, 0, 0)
    size = raw + len(tree)
    return image([(0x100000, len(tree), raw)] * section_count, {2: (0x100000, len(tree))}, size,
                 pieces=[(raw, tree)])


def sections_over_export_names(section_count=20000, name_count=1000000):
    """Thousands of sections that all hold one export directory with one slot
    and a million name entries, none of which names that slot."""
    raw = first_raw(section_count)
    va = 0x100000
    functions = raw + 40
    ordinals = functions + 4
    names = ordinals + 2 * name_count
    module = names + 4 * name_count
    size = module + 16
    rva = lambda offset: va + offset - raw
    directory = struct.pack('<IIHHIIIIIII', 0, 0, 0, 0, rva(module), 1, 1, name_count, rva(functions),
                            rva(names), rva(ordinals))
    b = bytearray(image([(va, size - raw, raw)] * section_count, {0: (va, 40)}, size,
                        pieces=[(raw, directory), (functions, struct.pack('<I', 0x1234)), (module, b'x.dll\0')]))
    b[ordinals:names] = b'\xff\xff' * name_count
    b[names:module] = struct.pack('<I', rva(module)) * name_count
    return bytes(b)


def sections_over_unterminated_name(section_count=20000, tail=1000000):
    """Thousands of sections that all hold one import descriptor whose module
    name runs to the end of the file."""
    raw = first_raw(section_count)
    va = 0x100000
    size = raw + 64 + tail
    b = bytearray(image([(va, size - raw, raw)] * section_count, {1: (va, 40)}, size,
                        pieces=[(raw, struct.pack('<IIIII', 0, 0, 0, va + 64, 0))]))
    b[raw + 64:] = b'A' * tail
    return bytes(b)


CASES = [
    ('shared-resources', shared_resources),
    ('resource-loops', resource_loops),
    ('sections-over-shared-resources', sections_over_shared_resources),
    ('sections-over-export-names', sections_over_export_names),
    ('sections-over-unterminated-name', sections_over_unterminated_name),
]


def run(command):
    start = time.monotonic()
    output = 0
    try:
        with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as process:
            while True:
                if time.monotonic() - start > LIMIT:
                    process.kill()
                    return None, output, LIMIT
                chunk = process.stdout.read(1 << 20)
                if not chunk:
                    break
                output += len(chunk)
            status = process.wait()
    except OSError as error:
        sys.exit(f'cannot run {command[0]}: {error}')
    return status, output, time.monotonic() - start


def main():
    args = sys.argv[1:]
    keep = None
    if '--keep' in args:
        keep = args[args.index('--keep') + 1]
        del args[args.index('--keep'):args.index('--keep') + 2]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = args[0] if args else os.path.join(root, 'build')
    failed = 0
    print(f"{'case':34} {'program':14} {'input':>9} {'output':>12} {'seconds':>8} {'MB/s':>7} {'status':>6}")
    with tempfile.TemporaryDirectory() as scratch:
        directory = keep or scratch
        os.makedirs(directory, exist_ok=True)
        for name, build_image in CASES:
            path = os.path.join(directory, name + '.dll')
            with open(path, 'wb') as f:
                f.write(build_image())
            for program in (['modsurvey', '-r'], ['dllneeds', '-d']):
                status, output, seconds = run([os.path.join(build, program[0])] + program[1:] + [path])
                rate = output / seconds / 1e6 if seconds > 0 else 0
                bad = status is None or status < 0 or (seconds > 1 and rate < 10)
                failed += bad
                shown = 'killed' if status is None else (f'sig{-status}' if status < 0 else str(status))
                print(f"{name:34} {' '.join(program):14} {os.path.getsize(path):9} {output:12} {seconds:8.2f} "
                      f"{rate:7.1f} {shown:>6}{'  <--' if bad else ''}")
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
