// SPDX-License-Identifier: MIT
// The fields that read every byte of the file (modsurvey --hashes): the
// digests of the file, the Authenticode hash of the image, the entropy of
// the file, of each section and of the overlay, and the PE checksum.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "certificates.h"
#include "overlay.h"

struct NtLayout;

// An entropy in bits per byte, in millionths (0 to 8000000), or none for
// an empty range.
struct Entropy {
  bool defined = false;
  std::uint32_t millionths = 0;
};

// The Shannon entropy of a byte histogram, -sum p log2 p, rounded to the
// nearest millionth. Computed in integer arithmetic alone, so every build on
// every platform gives the same digits.
Entropy entropy_of(const std::uint64_t (&histogram)[256]);
// log2(x) for x >= 1 in fixed point with 48 fractional bits (exact to the
// last bit but one); 0 for x = 0.
unsigned __int128 log2_fixed48(std::uint64_t x);

struct FileDigests {
  std::array<std::uint8_t, 16> md5{};
  std::array<std::uint8_t, 20> sha1{};
  std::array<std::uint8_t, 32> sha256{};
  Entropy file_entropy;
  std::uint32_t checksum_stored = 0;
  std::uint32_t checksum_computed = 0;
};

// One pass over the `length` bytes at base (the current view): the three
// digests, the histogram of the file and the checksum with the field at
// checksum_at (a file offset) taken as zero.
FileDigests digest_file(const std::uint8_t* base, std::uint32_t length, std::uint32_t checksum_at);

// The PE checksum: the file summed as 16-bit little-endian words (an odd last
// byte padded with zero) with the 4 bytes at checksum_at taken as zero, the
// carries folded back, plus the file's length.
std::uint32_t pe_checksum(const std::uint8_t* base, std::uint32_t length, std::uint32_t checksum_at);

// The Authenticode hash in its flat form: the whole file but the CheckSum
// field, the certificate table's directory entry and the table itself (when
// it lies wholly in the file), in the digest algorithms asked for.
struct Authentihashes {
  std::array<std::uint8_t, 32> sha256{};
  std::optional<std::array<std::uint8_t, 20>> sha1;
  std::optional<std::array<std::uint8_t, 16>> md5;
  std::optional<std::array<std::uint8_t, 48>> sha384;
  std::optional<std::array<std::uint8_t, 64>> sha512;
};
// The algorithms besides SHA-256 that the signatures use.
struct AuthentihashAlgorithms {
  bool sha1 = false, md5 = false, sha384 = false, sha512 = false;
};
Authentihashes authentihash(const std::uint8_t* base, std::uint32_t length, const std::uint8_t* nt,
                            const NtLayout& layout, const CertificateTableSite& table,
                            const AuthentihashAlgorithms& also);

// Whether a signature's embedded digest equals the image's Authenticode hash
// in its algorithm; none when the algorithm is not one computed here.
std::optional<bool> authentihash_matches(const Authentihashes& hashes, const SignatureRecord& signature);

// The entropy of each section's raw data [PointerToRawData, +SizeOfRawData)
// clipped to the file (none for an empty range), and of the overlay: all of
// it, and without the certificate table when the table lies in it.
struct RangeEntropies {
  std::vector<Entropy> sections;
  Entropy overlay;
  bool overlay_present = false;
  Entropy overlay_without_certificate;
  bool certificate_in_overlay = false;
};
RangeEntropies range_entropies(const std::uint8_t* base, std::uint32_t length, const SectionSpans& spans,
                               const OverlayRecord& overlay);
