// SPDX-License-Identifier: MIT
// The layout: "DanS" ^ K, three dwords 0 ^ K, then pairs (comp.id ^ K,
// count ^ K), then the plain "Rich" and K. The key is also a checksum: the
// offset of DanS, plus each byte of the file before DanS rotated left by its
// offset (mod 32), leaving out e_lfanew (0x3C to 0x3F), plus each comp.id
// rotated left by its count (mod 32), all modulo 2^32.
//
// The header is found from its end: the last "Rich" at an offset that is a
// multiple of 4 between the DOS header (0x40) and e_lfanew, then backwards
// from it the first dword that decodes to "DanS". It need not start at 0x80.
#include "rich_header.h"

#include <algorithm>

#include "image_view.h"
#include "md5.h"
#include "budget.h"

namespace {

constexpr std::uint32_t rich_magic = 0x68636952;  // "Rich"
constexpr std::uint32_t dans_magic = 0x536E6144;  // "DanS"
constexpr std::uint32_t dos_header_end = 0x40;

std::uint32_t rotate_left(std::uint32_t x, std::uint32_t n) {
  n &= 31;
  return n == 0 ? x : (x << n) | (x >> (32 - n));
}

}  // namespace

std::optional<RichHeaderRecord> walk_rich_header(const std::uint8_t* base, std::uint32_t e_lfanew) {
  const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::uint64_t>(e_lfanew, view_size()));
  if (end < dos_header_end + 8) return std::nullopt;
  // "Rich" and the key both before `end`.
  std::uint32_t rich = (end - 8) & ~3u;
  bool found = false;
  for (; rich >= dos_header_end; rich -= 4) {
    out_work(1);
    if (load_u32(base + rich) == rich_magic) {
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  const std::uint32_t key = load_u32(base + rich + 4);
  std::uint32_t dans = rich;
  found = false;
  while (dans >= dos_header_end + 4) {
    dans -= 4;
    out_work(1);
    if ((load_u32(base + dans) ^ key) == dans_magic) {
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;

  RichHeaderRecord record{};
  record.offset = dans;
  record.rich_offset = rich;
  record.key = key;
  record.padding_valid = rich - dans >= 16;
  for (std::uint32_t at = dans + 4; at < dans + 16 && at < rich; at += 4) {
    if ((load_u32(base + at) ^ key) != 0) record.padding_valid = false;
  }
  std::uint32_t checksum = dans;
  out_work(dans);
  for (std::uint32_t i = 0; i < dans; ++i) {
    if (i >= 0x3C && i < 0x40) continue;
    checksum += rotate_left(base[i], i);
  }
  const std::uint32_t first = std::min(dans + 16, rich);
  for (std::uint32_t at = first; at + 8 <= rich; at += 8) {
    out_work(1);
    const std::uint32_t comp_id = load_u32(base + at) ^ key;
    const std::uint32_t count = load_u32(base + at + 4) ^ key;
    record.entries.push_back(RichEntry{static_cast<std::uint16_t>(comp_id >> 16),
                                       static_cast<std::uint16_t>(comp_id & 0xFFFF), count});
    checksum += rotate_left(comp_id, count);
  }
  record.stray_bytes = (rich - first) % 8;
  record.computed_checksum = checksum;
  record.checksum_valid = checksum == key;
  Md5 hash;
  for (std::uint32_t at = dans; at < rich; at += 4) {
    std::uint8_t clear[4];
    const std::uint32_t word = load_u32(base + at) ^ key;
    for (int k = 0; k < 4; ++k) clear[k] = static_cast<std::uint8_t>(word >> (8 * k));
    hash.update(clear, 4);
  }
  record.richhash = md5_hex(hash.final());
  return record;
}
