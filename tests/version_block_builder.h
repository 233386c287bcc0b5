// SPDX-License-Identifier: MIT
// Builds VS_VERSIONINFO trees for the tests, and images that carry one as
// their version resource.
//
// A node is written as the format lays it out: wLength, wValueLength, wType,
// the UTF-16 key with its zero, padding to a DWORD, the value, padding to a
// DWORD, the children (each starting on a DWORD). wLength covers the node up to
// the end of its last child, without padding after it. Every field can be
// overridden to write damaged trees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image_builder.h"

struct VersionNode {
  VersionNode(std::u16string key_, std::vector<std::uint8_t> value_, std::uint16_t type_,
              std::vector<VersionNode> children_ = {})
      : key(std::move(key_)), value(std::move(value_)), type(type_), children(std::move(children_)) {}

  std::u16string key;
  std::vector<std::uint8_t> value;  // the value's bytes as stored
  std::uint16_t type = 0;           // 0 binary, 1 text
  std::vector<VersionNode> children;
  std::optional<std::uint16_t> length;        // wLength, when not the real one
  std::optional<std::uint16_t> value_length;  // wValueLength, when not the one of `value`
  bool terminate_key = true;                  // false: the key has no zero unit

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out(6, 0);
    auto pad = [&out] {
      while (out.size() % 4) out.push_back(0);
    };
    auto put16 = [&out](std::uint16_t v) {
      out.push_back(v & 0xFF);
      out.push_back(v >> 8);
    };
    for (char16_t unit : key) put16(unit);
    if (terminate_key) put16(0);
    pad();
    out.insert(out.end(), value.begin(), value.end());
    for (const VersionNode& child : children) {
      pad();
      const std::vector<std::uint8_t> b = child.bytes();
      out.insert(out.end(), b.begin(), b.end());
    }
    const std::uint16_t real_length = static_cast<std::uint16_t>(out.size());
    const std::uint16_t real_value_length = static_cast<std::uint16_t>(type == 1 ? value.size() / 2 : value.size());
    const std::uint16_t fields[3] = {length.value_or(real_length), value_length.value_or(real_value_length), type};
    for (int i = 0; i < 3; ++i) {
      out[2 * i] = fields[i] & 0xFF;
      out[2 * i + 1] = fields[i] >> 8;
    }
    return out;
  }
};

// UTF-16LE code units as bytes.
inline std::vector<std::uint8_t> utf16_bytes(const std::u16string& text) {
  std::vector<std::uint8_t> out;
  for (char16_t unit : text) {
    out.push_back(unit & 0xFF);
    out.push_back(unit >> 8);
  }
  return out;
}

// A String node: the text with its zero unit, wValueLength in units.
inline VersionNode version_string(const std::u16string& key, const std::u16string& text) {
  return {key, utf16_bytes(text + u'\0'), 1, {}};
}

struct FixedFileInfo {
  std::uint32_t file_ms = 0x00010002, file_ls = 0x00000022;
  std::uint32_t product_ms = 0x00010002, product_ls = 0;
  std::uint32_t flags_mask = 0x3F, flags = 0;
  std::uint32_t os = 0x40004, type = 2, subtype = 0;

  std::vector<std::uint8_t> bytes() const {
    return le32(
        {0xFEEF04BD, 0x00010000, file_ms, file_ls, product_ms, product_ls, flags_mask, flags, os, type, subtype, 0, 0});
  }
};

// "VS_VERSION_INFO" with the fixed part as its value and the given children.
inline VersionNode version_root(const std::vector<std::uint8_t>& fixed, std::vector<VersionNode> children) {
  return {u"VS_VERSION_INFO", fixed, 0, std::move(children)};
}

inline VersionNode string_file_info(std::vector<VersionNode> tables) {
  return {u"StringFileInfo", {}, 1, std::move(tables)};
}

inline VersionNode string_table(const std::u16string& key, std::vector<VersionNode> strings) {
  return {key, {}, 1, std::move(strings)};
}

// VarFileInfo holding Translation with these bytes as its value.
inline VersionNode var_file_info(const std::vector<std::uint8_t>& translation) {
  return {u"VarFileInfo", {}, 1, {VersionNode{u"Translation", translation, 0, {}}}};
}

// Where the resource tree puts the version resource, and how it describes it.
struct VersionResourceLayout {
  std::uint16_t type_id = 16;
  std::uint16_t name_id = 1;
  std::optional<std::uint32_t> data_size = std::nullopt;  // the data entry's Size, when not the block's
};

// An image whose resource directory (section .rsrc at RVA 0x1000, file offset
// 0x400) leads to `block`: type, id and one language (0x409), the data behind
// the directories at RVA 0x1060.
inline ImageBuilder image_with_version(const std::vector<std::uint8_t>& block,
                                       const VersionResourceLayout& layout = {}) {
  ImageBuilder image;
  const std::uint32_t raw_size = (0x60 + static_cast<std::uint32_t>(block.size()) + 0x1FF) & ~0x1FFu;
  image.section(".rsrc", 0x1000, raw_size, 0x400, 0x40000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, 0x1000, 0x60 + static_cast<std::uint32_t>(block.size()));
  // Root, type and name directories, one numbered entry each.
  image.rva_put(0x1000, le32({0, 0, 0, 1 << 16, layout.type_id, 0x80000018}));
  image.rva_put(0x1018, le32({0, 0, 0, 1 << 16, layout.name_id, 0x80000030}));
  image.rva_put(0x1030, le32({0, 0, 0, 1 << 16, 0x409, 0x48}));
  image.rva_put(0x1048, le32({0x1060, layout.data_size.value_or(static_cast<std::uint32_t>(block.size())), 0, 0}));
  image.rva_put(0x1060, block);
  return image;
}
