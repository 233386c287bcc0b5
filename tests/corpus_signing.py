#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Compares modsurvey's certificate, overlay and --hashes fields on the real
images of the corpus cache with other tools:

- the file digests with Python's hashlib;
- the PE checksum with pefile's generate_checksum();
- section entropy with pefile's get_entropy() where pefile reads the same
  range (PointerToRawData a multiple of 512), and the overlay with pefile's
  get_overlay_data_start_offset() and the entropy of get_overlay();
- the Authenticode hash and each signature's embedded digest with what
  osslsigncode verify prints (calculated and current message digest);
- the subjects, issuers and serials of the certificates with openssl on the
  DER that each entry holds.

Usage: corpus_signing.py MODSURVEY [CORPUS_DIR]. Exits 77 (skipped) when the
corpus cache or pefile is missing; 1 when a value differs where the tools
should agree. Prints the counts."""
import collections
import hashlib
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def entropy(data):
    if not data:
        return None
    n = len(data)
    return -sum(c / n * math.log2(c / n) for c in collections.Counter(data).values())


def close(ours, theirs):
    if ours is None or theirs is None:
        return ours is None and theirs is None
    return abs(ours - round(theirs, 6)) <= 1.5e-6


def openssl_certificates(der):
    """(subject, issuer, serial) of each certificate of a PKCS#7 DER."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "sig.der")
        with open(path, "wb") as f:
            f.write(der)
        pem = subprocess.run(["openssl", "pkcs7", "-inform", "DER", "-in", path, "-print_certs"],
                             capture_output=True, text=True).stdout
        result = []
        for block in re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----", pem, re.S):
            out = subprocess.run(["openssl", "x509", "-noout", "-serial", "-subject", "-issuer",
                                  "-nameopt", "RFC2253,-esc_msb"], input=block, capture_output=True,
                                 text=True).stdout
            fields = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
            result.append((fields.get("subject", "").strip(), fields.get("issuer", "").strip(),
                           fields.get("serial", "").strip().lower()))
        return result


def osslsigncode_digests(path):
    """[(algorithm, current, calculated)] for each signature osslsigncode reads."""
    out = subprocess.run(["osslsigncode", "verify", "-in", path], capture_output=True, text=True)
    text = out.stdout + out.stderr
    result = []
    for m in re.finditer(r"Message digest algorithm\s*:\s*(\S+)\s*\n\s*Current message digest\s*:\s*([0-9A-F]+)"
                         r"\s*\n\s*Calculated message digest\s*:\s*([0-9A-F]+)", text):
        result.append((m.group(1).lower(), m.group(2).lower(), m.group(3).lower()))
    return result


def signatures_of(obj):
    for entry in (obj.get("certificates") or {}).get("entries", []):
        s = entry.get("signature")
        if s:
            yield entry, s


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.expanduser(
        os.environ.get("CORPUS_CACHE", "~/.cache/pe32-corpus") + "/files")
    if not os.path.isdir(corpus):
        print("no corpus at", corpus)
        return SKIP
    try:
        import pefile
    except ImportError:
        print("pefile is not installed")
        return SKIP
    have_ossl = shutil.which("osslsigncode") is not None
    have_openssl = shutil.which("openssl") is not None
    counts = {}
    failures = []

    def count(what, ok, detail=""):
        key = what + (" equal" if ok else " differ")
        counts[key] = counts.get(key, 0) + 1
        return ok

    for name in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, name)
        data = open(path, "rb").read()
        obj = json.loads(subprocess.run([program, "--hashes", "--json", path], capture_output=True).stdout)
        if not count("digests", obj["hashes"] == {"md5": hashlib.md5(data).hexdigest(),
                                                   "sha1": hashlib.sha1(data).hexdigest(),
                                                   "sha256": hashlib.sha256(data).hexdigest()}):
            failures.append((name, "digests"))
        if obj.get("format") not in ("PE32", "PE32+"):
            continue
        try:
            pe = pefile.PE(data=data, fast_load=True)
        except pefile.PEFormatError:
            counts["pefile cannot read"] = counts.get("pefile cannot read", 0) + 1
            continue
        if not count("checksum", pe.generate_checksum() == obj["checksum"]["computed"]):
            failures.append((name, "checksum"))
        if any(a["id"] == "size_of_optional_header_unusual" for a in obj.get("anomalies", [])):
            # The report reads the section table at the layout's fixed place,
            # pefile where SizeOfOptionalHeader puts it.
            counts["section table at another place"] = counts.get("section table at another place", 0) + 1
            continue
        for i, section in enumerate(pe.sections):
            if i >= len(obj["entropy"]["sections"]):
                break
            ours = obj["entropy"]["sections"][i]
            if section.PointerToRawData % 512 != 0:
                counts["section entropy unaligned (pefile reads another range)"] = \
                    counts.get("section entropy unaligned (pefile reads another range)", 0) + 1
                continue
            theirs = section.get_entropy() if section.SizeOfRawData else None
            if not count("section entropy", close(ours, theirs)):
                failures.append((name, "section %d entropy %s %s" % (i, ours, theirs)))
        pefile_overlay = pe.get_overlay_data_start_offset()
        ours = obj.get("overlay")
        if count("overlay offset", (ours or {}).get("offset") == pefile_overlay):
            if ours:
                if not count("overlay entropy", close(obj["entropy"].get("overlay"), entropy(data[pefile_overlay:]))):
                    failures.append((name, "overlay entropy"))
        else:
            # analyst's rule: pefile also counts directory data and skips
            # sections that run past the end; listed, not a failure.
            print("overlay differs: %s ours %s pefile %s" % (name, (ours or {}).get("offset"), pefile_overlay))
        signatures = list(signatures_of(obj))
        if signatures and have_ossl:
            theirs = osslsigncode_digests(path)
            flat = []
            for _, s in signatures:
                flat.append(s)
                flat.extend(s.get("nested", []))
            for i, (algorithm, current, calculated) in enumerate(theirs):
                if i >= len(flat):
                    break
                s = flat[i]
                ok = s.get("digest") == current and obj["authentihash"].get(algorithm) == calculated
                if not count("authentihash", ok):
                    failures.append((name, "authentihash of signature %d" % i))
        if signatures and have_openssl:
            for entry, s in signatures:
                der = data[entry["offset"] + 8: entry["offset"] + 8 + s["der_length"]]
                theirs = sorted(openssl_certificates(der))
                ours = sorted((c["subject"], c["issuer"], c["serial"]) for c in s["certificates"])
                if not count("certificates", theirs == ours):
                    failures.append((name, "certificates"))
                    for a, b in zip(ours, theirs):
                        if a != b:
                            print("  ours   ", a, "\n  openssl", b)
    for key in sorted(counts):
        print("%-60s %d" % (key, counts[key]))
    for name, what in failures:
        print("DIFFERS:", name, what)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
