// SPDX-License-Identifier: MIT
// The whole-file passes of --hashes (see hashes.h).
#include "hashes.h"

#include "image_view.h"
#include "md5.h"
#include "nt_layout.h"
#include "budget.h"
#include "sha1.h"
#include "sha256.h"
#include "sha512.h"

namespace {

// The pass goes through the file in pieces that stay in the cache while
// each digest, the histogram and the checksum read them.
constexpr std::size_t piece = 64 * 1024;

void count_bytes(std::uint64_t (&histogram)[256], const std::uint8_t* p, std::size_t n) {
  // Four tables, so that runs of one byte value do not wait on each other.
  std::uint32_t counts[4][256] = {};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++counts[0][p[i]];
    ++counts[1][p[i + 1]];
    ++counts[2][p[i + 2]];
    ++counts[3][p[i + 3]];
  }
  for (; i < n; ++i) ++counts[0][p[i]];
  for (int b = 0; b < 256; ++b) histogram[b] += std::uint64_t{counts[0][b]} + counts[1][b] + counts[2][b] + counts[3][b];
}

// The sum of the 16-bit little-endian words of n bytes (n even), unfolded.
std::uint64_t word_sum(const std::uint8_t* p, std::size_t n) {
  std::uint64_t sum = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t v = load_u64(p + i);
    sum += (v & 0xFFFF) + ((v >> 16) & 0xFFFF) + ((v >> 32) & 0xFFFF) + (v >> 48);
  }
  for (; i + 2 <= n; i += 2) sum += load_u16(p + i);
  return sum;
}

// The one's-complement fold of a word sum, as adding word by word with the
// carry folded back at every step gives it.
std::uint32_t fold(std::uint64_t sum) { return sum == 0 ? 0 : static_cast<std::uint32_t>((sum - 1) % 0xFFFF + 1); }

// The words of [from, to) with the checksum field's bytes taken as zero;
// from is even.
std::uint64_t checksum_words(const std::uint8_t* base, std::uint64_t from, std::uint64_t to, std::uint64_t field) {
  std::uint64_t sum = word_sum(base + from, (to - from) & ~std::uint64_t{1});
  if ((to - from) & 1) sum += base[to - 1];  // the odd last byte, padded with zero
  // Take the field's bytes back out where they lie in this range.
  for (std::uint64_t f = field; f < field + 4; ++f) {
    if (f >= from && f < to) sum -= std::uint64_t{base[f]} << (8 * ((f - from) & 1));
  }
  return sum;
}

}  // namespace

unsigned __int128 log2_fixed48(std::uint64_t x) {
  if (x == 0) return 0;
  int whole = 63;
  while (!(x >> whole)) --whole;
  // y = x / 2^whole in [1, 2), kept with 62 fractional bits; each squaring
  // gives the next bit of the fraction.
  std::uint64_t y = whole >= 62 ? x >> (whole - 62) : x << (62 - whole);
  unsigned __int128 result = static_cast<unsigned __int128>(whole) << 48;
  for (int bit = 47; bit >= 0; --bit) {
    const unsigned __int128 square = static_cast<unsigned __int128>(y) * y;
    y = static_cast<std::uint64_t>(square >> 62);
    if (y >= (std::uint64_t{1} << 63)) {  // y >= 2
      y >>= 1;
      result |= static_cast<unsigned __int128>(1) << bit;
    }
  }
  return result;
}

Entropy entropy_of(const std::uint64_t (&histogram)[256]) {
  std::uint64_t n = 0;
  for (std::uint64_t c : histogram) n += c;
  Entropy e;
  if (n == 0) return e;
  e.defined = true;
  // n * H = n log2 n - sum c log2 c, all in the same fixed point.
  unsigned __int128 sum = 0;
  for (std::uint64_t c : histogram) {
    if (c > 1) sum += log2_fixed48(c) * c;
  }
  const unsigned __int128 total = log2_fixed48(n) * n;
  const unsigned __int128 scaled = total > sum ? total - sum : 0;
  const unsigned __int128 denominator = static_cast<unsigned __int128>(n) << 48;
  const unsigned __int128 millionths = (scaled * 1000000 + denominator / 2) / denominator;
  e.millionths = static_cast<std::uint32_t>(millionths > 8000000 ? 8000000 : millionths);
  return e;
}

std::uint32_t pe_checksum(const std::uint8_t* base, std::uint32_t length, std::uint32_t checksum_at) {
  return fold(checksum_words(base, 0, length, checksum_at)) + length;
}

FileDigests digest_file(const std::uint8_t* base, std::uint32_t length, std::uint32_t checksum_at) {
  FileDigests d;
  Md5 md5;
  Sha1 sha1;
  Sha256 sha256;
  std::uint64_t histogram[256] = {};
  std::uint64_t words = 0;
  for (std::uint64_t at = 0; at < length; at += piece) {
    const std::size_t n = length - at < piece ? static_cast<std::size_t>(length - at) : piece;
    out_work(n / 64);
    const std::uint8_t* p = base + at;
    md5.update(p, n);
    sha1.update(p, n);
    sha256.update(p, n);
    count_bytes(histogram, p, n);
    words += checksum_words(base, at, at + n, checksum_at);
  }
  d.md5 = md5.final();
  d.sha1 = sha1.final();
  d.sha256 = sha256.final();
  d.file_entropy = entropy_of(histogram);
  if (std::uint64_t{checksum_at} + 4 <= length) d.checksum_stored = load_u32(base + checksum_at);
  d.checksum_computed = fold(words) + length;
  return d;
}

Authentihashes authentihash(const std::uint8_t* base, std::uint32_t length, const std::uint8_t* nt,
                            const NtLayout& layout, const CertificateTableSite& table,
                            const AuthentihashAlgorithms& also) {
  const std::uint64_t checksum = static_cast<std::uint64_t>(nt - base) + layout.CheckSum.offset;
  const std::uint64_t entry = static_cast<std::uint64_t>(nt - base) + layout.data_directories +
                              sizeof(IMAGE_DATA_DIRECTORY) * pe::IMAGE_DIRECTORY_ENTRY_SECURITY;
  // The ranges in file order; a table that begins before the end of its own
  // directory entry leaves nothing out between them.
  std::uint64_t table_start = length, table_end = length;
  if (table.inside_file) {
    table_start = table.offset < entry + 8 ? entry + 8 : table.offset;
    table_end = std::uint64_t{table.offset} + table.size < entry + 8 ? entry + 8 : std::uint64_t{table.offset} + table.size;
  }
  const std::uint64_t ranges[4][2] = {
      {0, checksum}, {checksum + 4, entry}, {entry + 8, table_start}, {table_end, length}};
  Sha256 sha256;
  Sha1 sha1;
  Md5 md5;
  Sha384 sha384;
  Sha512 sha512;
  for (const auto& range : ranges) {
    for (std::uint64_t at = range[0]; at < range[1] && at < length; at += piece) {
      const std::uint64_t end = range[1] < length ? range[1] : length;
      const std::size_t n = end - at < piece ? static_cast<std::size_t>(end - at) : piece;
      out_work(n / 64);
      sha256.update(base + at, n);
      if (also.sha1) sha1.update(base + at, n);
      if (also.md5) md5.update(base + at, n);
      if (also.sha384) sha384.update(base + at, n);
      if (also.sha512) sha512.update(base + at, n);
    }
  }
  Authentihashes hashes;
  hashes.sha256 = sha256.final();
  if (also.sha1) hashes.sha1 = sha1.final();
  if (also.md5) hashes.md5 = md5.final();
  if (also.sha384) hashes.sha384 = sha384.final();
  if (also.sha512) hashes.sha512 = sha512.final();
  return hashes;
}

namespace {

Entropy range_entropy(const std::uint8_t* base, std::uint64_t from, std::uint64_t to) {
  std::uint64_t histogram[256] = {};
  for (std::uint64_t at = from; at < to; at += piece) {
    const std::size_t n = to - at < piece ? static_cast<std::size_t>(to - at) : piece;
    // Sections may overlap each other and the file many times over: the
    // bytes counted are work of the budget.
    out_work(n);
    count_bytes(histogram, base + at, n);
  }
  return entropy_of(histogram);
}

void add_range(std::uint64_t (&histogram)[256], const std::uint8_t* base, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t at = from; at < to; at += piece) {
    const std::size_t n = to - at < piece ? static_cast<std::size_t>(to - at) : piece;
    out_work(n);
    count_bytes(histogram, base + at, n);
  }
}

}  // namespace

RangeEntropies range_entropies(const std::uint8_t* base, std::uint32_t length, const SectionSpans& spans,
                               const OverlayRecord& overlay) {
  RangeEntropies r;
  for (const SectionSpan& s : spans.sections) {
    const std::uint64_t from = s.raw_pointer < length ? s.raw_pointer : length;
    const std::uint64_t to = s.raw_end() < length ? s.raw_end() : length;
    r.sections.push_back(range_entropy(base, from, to));
  }
  if (overlay.present) {
    r.overlay_present = true;
    r.overlay = range_entropy(base, overlay.offset, length);
    if (overlay.certificate_inside) {
      r.certificate_in_overlay = true;
      std::uint64_t histogram[256] = {};
      add_range(histogram, base, overlay.offset, overlay.certificate_offset);
      add_range(histogram, base, std::uint64_t{overlay.certificate_offset} + overlay.certificate_size, length);
      r.overlay_without_certificate = entropy_of(histogram);
    }
  }
  return r;
}
