// SPDX-License-Identifier: MIT
// The Rich header: the linker's record of the tools that built the image,
// between the DOS stub and the NT headers, XORed with a key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RichEntry {
  std::uint16_t product_id;  // high half of the tool's comp.id
  std::uint16_t build;       // low half
  std::uint32_t count;       // objects built by that tool
};

struct RichHeaderRecord {
  std::uint32_t offset;       // of "DanS" (XORed with the key)
  std::uint32_t rich_offset;  // of the plain "Rich"
  std::uint32_t key;          // the dword after "Rich"
  std::vector<RichEntry> entries;  // in file order
  std::uint32_t computed_checksum;
  bool checksum_valid;
  bool padding_valid;  // the three dwords after DanS decode to 0
  // The bytes between the last entry and "Rich" that make no whole entry.
  std::uint32_t stray_bytes;
  std::string richhash;  // MD5 of the decoded bytes from DanS up to "Rich"
};

// None when the file holds no Rich header before its NT headers.
std::optional<RichHeaderRecord> walk_rich_header(const std::uint8_t* base, std::uint32_t e_lfanew);
