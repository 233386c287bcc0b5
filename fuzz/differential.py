#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Two builds of both programs against each other on damaged copies of images.

A change that must not change output (a fast path, a restructuring, a walk on
a second thread) is checked here on far more shapes than the tests and the
samples hold: each seed image is copied many times with damage where the
readers look, and both builds run on every copy; the bytes they write and
their exit status must agree.

    fuzz/differential.py --base BUILD --new BUILD [--count N] [--jobs J]
                         [--seed S] [--out DIR] [--max-size BYTES] [SEED ...]
    fuzz/differential.py --base BUILD --new BUILD --replay MUTANT [--minimize]

BUILD is a build tree holding modsurvey and dllneeds (a default-preset build;
--new may be a sanitizer build, where an ASan or UBSan report is a finding of
its own). SEED is a file or a folder of images; without one the seeds are
samples/, fuzz/seeds/, tests/data/, bench/images/ and the corpus cache
(~/.cache/pe32-corpus/files), each file of at most --max-size bytes
(default 3 MiB, so that the imphash of the larger ones is walked on its own
thread). Mutant I of a run with --seed S is the same on every machine: the
seed file and the damage are drawn from a generator seeded by (S, I).

The damage, one to three kinds a copy:
  flip      a few bytes set at random, in a header or table or anywhere
  boundary  a 16- or 32-bit field of the headers, the data directories, the
            section table or a table of the import, delay-load, export,
            resource or relocation directory set to 0, 1, the largest values,
            the file's size, the image's size or a section's address
  truncate  the file cut at a random length, or just before or inside a table
  copy      a table's entries copied over others of the same table (or of
            another one), so that they repeat, overlap or loop
  grow      a small image made 1 MiB or more long by bytes at its end, so
            that its imphash is walked on a thread of its own

Runs, on each copy with both builds: modsurvey -r, modsurvey, modsurvey -a,
modsurvey --json -r, dllneeds -d, dllneeds and dllneeds --json. Standard
output and exit status are compared (standard error only for sanitizer
reports and crashes). A JSON output is compared line by line as parsed JSON
with every "anomalies" member removed (its ids grow with the anomaly checks);
a text may differ in the analyst's "anomalies:" line alone, where the new
build names each id of the old one, in order, and perhaps more.
Where the new build's line holds "cut": true, a difference is let pass when it
lies at the cut alone: the top level's numbers and texts ("cut", "error",
"status", ...) are the same, the other leaves of the two lines (in document
order) agree up to a point and what follows it in each lies in the elements
of one "functions" list, and the lines' lengths differ by at most 16 KiB: the
import functions' objects are put together whole in the JSON writer's room,
which it takes 8 KiB at a time, so the cut may fall some objects earlier or
later than it did, but never inside one. The exit status must still agree.

Each copy that differs is written to --out (default fuzz-differential/) as
NNNNNN.bin with NNNNNN.txt beside it (seed, damage, both outputs' first
differing lines). --replay runs one file and shows the differences;
--minimize then puts the seed's bytes back wherever the difference stays
(against the seed named in the .txt) and writes MUTANT.min.

Not part of the tests: run it by hand for a while after speed work, e.g.
    fuzz/differential.py --base /tmp/base/build --new build --count 5000 --jobs 4
"""
import argparse
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = [
    ('modsurvey', '-r'), ('modsurvey',), ('modsurvey', '-a'), ('modsurvey', '--json', '-r'),
    ('dllneeds', '-d'), ('dllneeds',), ('dllneeds', '--json'),
]
TIMEOUT = 30
# How far apart two cuts may fall: the JSON writer takes its output room 8 KiB
# at a time, and the budget sees it a piece at a time.
CUT_SLACK = 2 * 8192
# The size that a small image is grown to now and then (bytes added at its end).
GROW_TO = 1 << 20
SANITIZER_MARKS = (b'ERROR: AddressSanitizer', b'runtime error:', b'ERROR: LeakSanitizer',
                   b'UndefinedBehaviorSanitizer')


# ---------------------------------------------------------------- the image's layout

class Layout:
    """The places of the headers and tables in an image, read leniently: each
    field is a (offset, width) pair, each table an (offset, entry size, count)."""

    def __init__(self, data):
        self.data = data
        self.fields = []
        self.tables = []
        self.sections = []
        self.size_of_image = 0
        try:
            self._read()
        except (struct.error, IndexError, ValueError):
            pass

    def u16(self, o):
        return struct.unpack_from('<H', self.data, o)[0]

    def u32(self, o):
        return struct.unpack_from('<I', self.data, o)[0]

    def add_fields(self, start, length, width=4):
        for o in range(start, start + length - width + 1, width):
            if o + width <= len(self.data):
                self.fields.append((o, width))

    def rva(self, r):
        for va, vsize, raw, rawsize in self.sections:
            if va <= r < va + max(vsize, rawsize):
                o = raw + (r - va)
                return o if o < len(self.data) else None
        return r if r < min(len(self.data), 0x1000) else None

    def _read(self):
        d = self.data
        self.add_fields(0, 64, 2)
        self.fields.append((0x3c, 4))
        pe = self.u32(0x3c)
        if pe + 24 > len(d) or d[pe:pe + 4] != b'PE\0\0':
            return
        coff = pe + 4
        self.add_fields(coff, 20, 2)
        self.add_fields(coff + 4, 12, 4)
        nsec = self.u16(coff + 2)
        opt_size = self.u16(coff + 16)
        opt = coff + 20
        magic = self.u16(opt)
        plus = magic == 0x20b
        self.add_fields(opt, min(opt_size, 240), 4)
        self.add_fields(opt, min(opt_size, 240), 2)
        dirs = opt + (112 if plus else 96)
        ndirs = min(self.u32(dirs - 4), 16)
        self.size_of_image = self.u32(opt + 56)
        sec = opt + opt_size
        self.tables.append((sec, 40, min(nsec, 96)))
        for i in range(min(nsec, 96)):
            s = sec + 40 * i
            if s + 40 > len(d):
                break
            self.add_fields(s + 8, 32, 4)
            self.sections.append((self.u32(s + 12), self.u32(s + 8), self.u32(s + 20), self.u32(s + 16)))
        self.tables.append((dirs, 8, ndirs))
        directory = {}
        for i in range(ndirs):
            o = dirs + 8 * i
            if o + 8 > len(d):
                break
            self.fields += [(o, 4), (o + 4, 4)]
            directory[i] = (self.u32(o), self.u32(o + 4))
        if 1 in directory:
            self._imports(directory[1][0], 20, (12, 0, 16), plus)
        if 13 in directory:
            self._imports(directory[13][0], 32, (4, 16, 12), plus)
        if 0 in directory:
            self._exports(directory[0][0])
        if 2 in directory:
            self._resources(directory[2][0])
        if 5 in directory:
            self._relocations(*directory[5])
        for i in (6, 9, 10, 11, 14):
            if i in directory:
                o = self.rva(directory[i][0])
                if o is not None:
                    self.add_fields(o, 64, 4)
                    self.add_fields(o, 32, 2)

    def _imports(self, rva, size, offsets, plus):
        """A descriptor table: offsets = (the name's, the two thunk tables')."""
        o = self.rva(rva)
        if o is None:
            return
        n = 0
        while o + size * (n + 1) <= len(self.data) and n < 256:
            e = o + size * n
            if not any(self.data[e:e + size]):
                break
            n += 1
        self.tables.append((o, size, n + 1))
        self.add_fields(o, size * (n + 1), 4)
        width = 8 if plus else 4
        for i in range(min(n, 16)):
            e = o + size * i
            name = self.rva(self.u32(e + offsets[0]))
            if name is not None:
                self.fields.append((name, 4))
            for t in offsets[1:]:
                to = self.rva(self.u32(e + t))
                if to is None:
                    continue
                k = 0
                while to + width * (k + 1) <= len(self.data) and k < 64:
                    if not any(self.data[to + width * k:to + width * (k + 1)]):
                        break
                    k += 1
                self.tables.append((to, width, k + 1))
                self.add_fields(to, width * (k + 1), 4)
                for j in range(min(k, 4)):
                    v = struct.unpack_from('<Q' if plus else '<I', self.data, to + width * j)[0]
                    h = self.rva(v & 0x7fffffff)
                    if h is not None and not (v >> (63 if plus else 31)):
                        self.fields.append((h, 2))

    def _exports(self, rva):
        o = self.rva(rva)
        if o is None or o + 40 > len(self.data):
            return
        self.add_fields(o, 40, 4)
        self.add_fields(o, 40, 2)
        nfun, nnames = self.u32(o + 20), self.u32(o + 24)
        for field, width, count in ((28, 4, nfun), (32, 4, nnames), (36, 2, nnames)):
            t = self.rva(self.u32(o + field))
            if t is not None:
                count = min(count, 4096)
                self.tables.append((t, width, count))
                self.add_fields(t, min(count, 64) * width, width)

    def _resources(self, rva):
        base = self.rva(rva)
        if base is None:
            return
        todo, seen = [(0, 0)], set()
        while todo and len(seen) < 64:
            off, depth = todo.pop()
            o = base + off
            if off in seen or o + 16 > len(self.data):
                continue
            seen.add(off)
            self.add_fields(o, 16, 2)
            self.add_fields(o, 16, 4)
            n = min(self.u16(o + 12) + self.u16(o + 14), 256)
            self.tables.append((o + 16, 8, n))
            for i in range(n):
                e = o + 16 + 8 * i
                if e + 8 > len(self.data):
                    break
                self.fields += [(e, 4), (e + 4, 4)]
                v = self.u32(e + 4)
                if v & 0x80000000 and depth < 3:
                    todo.append((v & 0x7fffffff, depth + 1))
                elif depth >= 2 or not v & 0x80000000:
                    leaf = base + (v & 0x7fffffff)
                    if leaf + 16 <= len(self.data):
                        self.add_fields(leaf, 16, 4)

    def _relocations(self, rva, size):
        o = self.rva(rva)
        if o is None:
            return
        end = min(o + min(size, 1 << 20), len(self.data))
        blocks = 0
        while o + 8 <= end and blocks < 512:
            block_size = self.u32(o + 4)
            self.fields += [(o, 4), (o + 4, 4)]
            n = max(0, min((block_size - 8) // 2, 2048))
            self.tables.append((o + 8, 2, n))
            self.add_fields(o + 8, min(n, 16) * 2, 2)
            if block_size < 8:
                break
            o += block_size
            blocks += 1


# ---------------------------------------------------------------- the damage

def boundary_values(layout, width, rng):
    size = len(layout.data)
    values = [0, 1, 2, 0x7f, 0x80, 0xff, 0x100, 0x7fff, 0x8000, 0xfffe, 0xffff]
    if width == 4:
        values += [0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff, 0x10000, 0x1000, 0x200,
                   size, size - 1, size + 1, size - 8, layout.size_of_image, layout.size_of_image - 1,
                   rng.randrange(0, max(size, 1))]
        values += [va for va, _, _, _ in layout.sections[:8]]
        values += [va + vs for va, vs, _, _ in layout.sections[:8]]
    return rng.choice(values) & ((1 << (8 * width)) - 1)


def damage(data, rng):
    """A damaged copy of data and a description of what was done."""
    out = bytearray(data)
    notes = []
    for _ in range(rng.choice((1, 1, 1, 2, 2, 3))):
        layout = Layout(bytes(out))
        kind = rng.choice(('flip', 'boundary', 'boundary', 'boundary', 'truncate', 'copy', 'copy', 'grow'))
        if kind == 'flip' and out:
            for _ in range(rng.randint(1, 8)):
                if layout.fields and rng.random() < 0.7:
                    o = rng.choice(layout.fields)[0] + rng.randrange(4)
                else:
                    o = rng.randrange(len(out))
                if o < len(out):
                    if rng.random() < 0.5:
                        out[o] ^= 1 << rng.randrange(8)
                    else:
                        out[o] = rng.randrange(256)
                    notes.append('flip@%#x' % o)
        elif kind == 'boundary' and layout.fields:
            for _ in range(rng.randint(1, 3)):
                o, w = rng.choice(layout.fields)
                if rng.random() < 0.2:
                    w = 6 - w
                if o + w > len(out):
                    continue
                v = boundary_values(layout, w, rng)
                out[o:o + w] = v.to_bytes(w, 'little')
                notes.append('set%d@%#x=%#x' % (8 * w, o, v))
        elif kind == 'truncate' and len(out) > 2:
            if layout.tables and rng.random() < 0.6:
                t, size, count = rng.choice(layout.tables)
                n = t + rng.randint(-8, size * max(count, 1) + 8)
            else:
                n = rng.randrange(1, len(out))
            n = max(1, min(n, len(out) - 1))
            del out[n:]
            notes.append('truncate@%#x' % n)
        elif kind == 'grow' and len(out) < GROW_TO:
            # past the size from which the imphash is walked on a thread of its own
            n = GROW_TO + rng.randrange(0, 1 << 16)
            out += bytes(n - len(out)) if rng.random() < 0.7 else rng.randbytes(n - len(out))
            notes.append('grow@%#x' % n)
        elif kind == 'copy':
            tables = [t for t in layout.tables if t[2] >= 1]
            if not tables:
                continue
            t, size, count = rng.choice(tables)
            if rng.random() < 0.2:
                t2, size2, count2 = rng.choice(tables)
            else:
                t2, size2, count2 = t, size, count
            n = rng.randint(1, max(1, min(count, 8)))
            i = rng.randrange(max(count, 1))
            j = rng.randrange(max(count2 + 1, 1))
            src, dst = t + size * i, t2 + size * j
            piece = out[src:src + size * n]
            if dst + len(piece) <= len(out) and piece:
                out[dst:dst + len(piece)] = piece
                notes.append('copy%d*%d@%#x->%#x' % (size, n, src, dst))
    return bytes(out), notes


# ---------------------------------------------------------------- the runs

def run(build, words, path):
    try:
        p = subprocess.run([os.path.join(build, words[0])] + list(words[1:]) + [path],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return 'timeout', b'', b''


def strip_anomalies(v):
    if isinstance(v, dict):
        return {k: strip_anomalies(x) for k, x in v.items() if k != 'anomalies'}
    if isinstance(v, list):
        return [strip_anomalies(x) for x in v]
    return v


def leaves(v, path=(), top=True):
    if isinstance(v, dict):
        if not v:
            yield path, '{}'
        for k, x in v.items():
            if top and not isinstance(x, (dict, list)):
                continue
            yield from leaves(x, path + (k,), False)
    elif isinstance(v, list):
        if not v:
            yield path, '[]'
        for i, x in enumerate(v):
            yield from leaves(x, path + (i,), False)
    else:
        yield path, v


def only_at_cut(a, b):
    """True when the parsed lines a (base) and b (new, cut) differ only in the
    elements of one "functions" list at the cut."""
    scalars = [{k: x for k, x in v.items() if not isinstance(x, (dict, list))} for v in (a, b)]
    if scalars[0] != scalars[1]:
        return False
    la, lb = list(leaves(a)), list(leaves(b))
    k = 0
    while k < min(len(la), len(lb)) and la[k] == lb[k]:
        k += 1
    rest = [p for p, _ in la[k:]] + [p for p, _ in lb[k:]]
    if not rest:
        return True
    # the element of a "functions" list that the first differing leaf lies in
    p = rest[0]
    for n in range(len(p) - 1, 0, -1):
        if isinstance(p[n], int) and p[n - 1] == 'functions':
            head = p[:n]
            return all(len(q) > n and q[:n] == head for q in rest)
    return False


def same_json(a, b):
    """None when two JSON Lines outputs agree, else a reason."""
    la, lb = a.split(b'\n'), b.split(b'\n')
    if len(la) != len(lb):
        return 'lines'
    cut = False
    for x, y in zip(la, lb):
        if x == y:
            continue
        try:
            jx, jy = strip_anomalies(json.loads(x)), strip_anomalies(json.loads(y))
        except ValueError:
            return 'bytes'
        if jx == jy:
            continue
        if (isinstance(jy, dict) and jy.get('cut') is True and isinstance(jx, dict)
                and abs(len(x) - len(y)) <= CUT_SLACK and only_at_cut(jx, jy)):
            cut = True
            continue
        return 'json'
    return 'cut' if cut else None


def anomaly_split(text):
    """A text without its analyst's "anomalies:" line (the last of a report,
    perhaps over several lines where a section name holds a line break), and
    the line's entries."""
    at = text.find(b'\n  anomalies: ')
    if at < 0:
        return text, []
    end = text.find(b'\n!!', at + 1)
    end = len(text) if end < 0 else end + 1
    entries = text[at + len(b'\n  anomalies: '):end].rstrip(b'\n').split(b', ')
    return text[:at + 1] + text[end:], entries


def same_text(a, b):
    """True when two texts differ only in their "anomalies:" lines, where the
    new one names every entry of the old one, in the same order, and perhaps
    more (a new line where there was none is let pass)."""
    ra, ia = anomaly_split(a)
    rb, ib = anomaly_split(b)
    if ra != rb:
        return False
    it = iter(ib)
    return all(i in it for i in ia)


def compare(base, new, path):
    """A list of (run, reason, base result, new result) where the builds differ."""
    found = []
    for words in RUNS:
        rb = run(base, words, path)
        rn = run(new, words, path)
        name = ' '.join(words)
        if any(m in rn[2] for m in SANITIZER_MARKS):
            found.append((name, 'sanitizer', rb, rn))
            continue
        if rn[0] == 'timeout' or (isinstance(rn[0], int) and rn[0] < 0):
            if rb[0] != rn[0]:
                found.append((name, 'crash' if rn[0] != 'timeout' else 'timeout', rb, rn))
                continue
        if rb[0] != rn[0]:
            found.append((name, 'status', rb, rn))
            continue
        if rb[1] == rn[1]:
            continue
        if '--json' in words:
            why = same_json(rb[1], rn[1])
            if why in (None, 'cut'):
                continue
            found.append((name, 'json-' + why, rb, rn))
        elif not same_text(rb[1], rn[1]):
            found.append((name, 'bytes', rb, rn))
    return found


def first_difference(a, b):
    la, lb = a.split(b'\n'), b.split(b'\n')
    for i, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            return i, x, y
    return min(len(la), len(lb)), b'<end>', b'<end>'


def json_difference(x, y):
    """The first differing leaves of two JSON lines, with the last one before."""
    try:
        la = list(leaves(strip_anomalies(json.loads(x))))
        lb = list(leaves(strip_anomalies(json.loads(y))))
    except ValueError:
        return None
    k = 0
    while k < min(len(la), len(lb)) and la[k] == lb[k]:
        k += 1
    return 'leaves %d / %d, same up to %d\n  base: %r\n  new:  %r' % (
        len(la), len(lb), k, la[max(k - 1, 0):k + 3], lb[max(k - 1, 0):k + 3])


def describe(found):
    lines = []
    for name, why, rb, rn in found:
        i, x, y = first_difference(rb[1], rn[1])
        if why.startswith('json'):
            d = json_difference(x, y)
            if d:
                lines.append('%s: %s (status %s / %s), line %d: %s' % (name, why, rb[0], rn[0], i + 1, d))
                continue
        lines.append('%s: %s (status %s / %s), line %d\n  base: %r\n  new:  %r' % (
            name, why, rb[0], rn[0], i + 1, x[:2000], y[:2000]))
        if why in ('sanitizer', 'crash'):
            lines.append('  stderr: ' + rn[2][-3000:].decode('utf-8', 'replace'))
    return '\n'.join(lines)


# ---------------------------------------------------------------- seeds and the loop

def seed_files(args):
    roots = args.seeds or [os.path.join(TOP, d) for d in ('samples', 'fuzz/seeds', 'tests/data', 'bench/images')] + [
        os.path.expanduser('~/.cache/pe32-corpus/files')]
    files = []
    for root in roots:
        walk = [(root, [], [''])] if os.path.isfile(root) else os.walk(root)
        for d, _, names in walk:
            for n in names:
                f = os.path.join(d, n) if n else d
                try:
                    if os.path.getsize(f) <= args.max_size:
                        with open(f, 'rb') as h:
                            if h.read(2) == b'MZ':
                                files.append(f)
                except OSError:
                    pass
    return sorted(set(files))


def one(job):
    args, seeds, index = job
    rng = random.Random('%d/%d' % (args.seed, index))
    seed = rng.choice(seeds)
    with open(seed, 'rb') as h:
        data, notes = damage(h.read(), rng)
    fd, path = tempfile.mkstemp(prefix='diff-%06d-' % index, suffix='.dll', dir=args.tmp)
    with os.fdopen(fd, 'wb') as h:
        h.write(data)
    try:
        found = compare(args.base, args.new, path)
    finally:
        os.unlink(path)
    if found:
        os.makedirs(args.out, exist_ok=True)
        stem = os.path.join(args.out, '%06d' % index)
        with open(stem + '.bin', 'wb') as h:
            h.write(data)
        with open(stem + '.txt', 'w') as h:
            h.write('seed: %s\ndamage: %s\n%s\n' % (seed, ' '.join(notes), describe(found)))
    return index, seed, [(n, w) for n, w, _, _ in found]


def minimize(args, path):
    with open(path, 'rb') as h:
        data = bytearray(h.read())
    seed = None
    txt = os.path.splitext(path)[0] + '.txt'
    if os.path.exists(txt):
        for line in open(txt):
            if line.startswith('seed: '):
                seed = line[6:].strip()
    if not seed:
        sys.exit('no seed named beside ' + path)
    with open(seed, 'rb') as h:
        original = h.read()
    tmp = os.path.join(args.tmp, 'minimize.dll')

    def differs(candidate):
        with open(tmp, 'wb') as h:
            h.write(candidate)
        return bool(compare(args.base, args.new, tmp))

    assert differs(data), 'the file does not differ'
    changed = [i for i in range(len(data)) if i >= len(original) or data[i] != original[i]]
    chunk = max(1, len(changed) // 2)
    while chunk >= 1:
        i = 0
        while i < len(changed):
            part = changed[i:i + chunk]
            candidate = bytearray(data)
            for o in part:
                if o < len(original):
                    candidate[o] = original[o]
            if differs(candidate):
                data = candidate
                changed = changed[:i] + changed[i + chunk:]
            else:
                i += chunk
        chunk //= 2
    with open(path + '.min', 'wb') as h:
        h.write(data)
    with open(tmp, 'wb') as h:
        h.write(data)
    print('%d bytes differ from %s (length %d of %d):' % (len(changed), seed, len(data), len(original)))
    for o in changed[:64]:
        print('  %#x: %02x -> %02x' % (o, original[o] if o < len(original) else -1, data[o]))
    print(describe(compare(args.base, args.new, tmp)))
    os.unlink(tmp)


def main():
    ap = argparse.ArgumentParser(description='Two builds against each other on damaged images.')
    ap.add_argument('--base', required=True)
    ap.add_argument('--new', required=True)
    ap.add_argument('--count', type=int, default=1000)
    ap.add_argument('--start', type=int, default=0, help='the index of the first mutant')
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--out', default='fuzz-differential')
    ap.add_argument('--max-size', type=int, default=3 << 20)
    ap.add_argument('--tmp', default='/dev/shm' if os.path.isdir('/dev/shm') else tempfile.gettempdir())
    ap.add_argument('--replay')
    ap.add_argument('--minimize', action='store_true')
    ap.add_argument('seeds', nargs='*')
    args = ap.parse_args()
    if args.replay:
        if args.minimize:
            return minimize(args, args.replay)
        found = compare(args.base, args.new, args.replay)
        print(describe(found) if found else 'same')
        return 1 if found else 0
    seeds = seed_files(args)
    print('%d seeds' % len(seeds), flush=True)
    from multiprocessing import Pool
    counts = {}
    with Pool(args.jobs) as pool:
        done = 0
        for index, seed, found in pool.imap_unordered(one, [(args, seeds, i) for i in
                                                             range(args.start, args.start + args.count)]):
            done += 1
            for name, why in found:
                counts[(name, why)] = counts.get((name, why), 0) + 1
            if found:
                print('%06d %s: %s' % (index, os.path.basename(seed), ', '.join('%s (%s)' % f for f in found)),
                      flush=True)
            if done % 500 == 0:
                print('-- %d done' % done, flush=True)
    print('%d mutants, %d differences' % (args.count, sum(counts.values())))
    for (name, why), n in sorted(counts.items()):
        print('  %-22s %-10s %d' % (name, why, n))
    return 1 if counts else 0


if __name__ == '__main__':
    sys.exit(main())
