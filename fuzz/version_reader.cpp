// SPDX-License-Identifier: MIT
// The version reader alone, on bytes in memory. An input that starts with "MZ"
// is taken as a whole image: the reader finds the version resource itself.
// Any other input is taken as a VS_VERSIONINFO tree and placed, as the version
// resource, into a small image built around it, so that the fuzzer works on the
// tree directly.
//
// Each query that succeeds must deliver a value that lies inside the block,
// and a string value must end with its NUL inside the block.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "version_reader.h"

namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// A PE32 image with one section whose raw data holds a resource tree of
// type 16 / id 1 / one language, and that resource's data: `tree`.
std::vector<std::uint8_t> image_around(const std::uint8_t* tree, std::size_t size) {
  constexpr std::size_t nt = 0x40, section_raw = 0x200, section_rva = 0x1000, data = 0x58;
  std::vector<std::uint8_t> image(section_raw + data + size, 0);
  put16(image, 0, 0x5A4D);
  put32(image, 60, nt);
  put32(image, nt, 0x4550);
  put16(image, nt + 4, 0x14C);
  put16(image, nt + 6, 1);      // NumberOfSections
  put16(image, nt + 20, 224);   // SizeOfOptionalHeader
  put16(image, nt + 24, 0x10B);  // PE32
  put32(image, nt + 24 + 92, 16);              // NumberOfRvaAndSizes
  put32(image, nt + 24 + 96 + 2 * 8, section_rva);  // resource directory
  put32(image, nt + 24 + 96 + 2 * 8 + 4, static_cast<std::uint32_t>(data));
  const std::size_t header = nt + 248;
  std::memcpy(&image[header], ".rsrc", 5);
  put32(image, header + 8, static_cast<std::uint32_t>(data + size));
  put32(image, header + 12, section_rva);
  put32(image, header + 16, static_cast<std::uint32_t>(data + size));
  put32(image, header + 20, section_raw);
  const std::size_t r = section_raw;
  put16(image, r + 14, 1);
  put32(image, r + 16, 16);
  put32(image, r + 20, 0x80000000u | 0x18);
  put16(image, r + 0x18 + 14, 1);
  put32(image, r + 0x18 + 16, 1);
  put32(image, r + 0x18 + 20, 0x80000000u | 0x30);
  put16(image, r + 0x30 + 14, 1);
  put32(image, r + 0x30 + 16, 0x409);
  put32(image, r + 0x30 + 20, 0x48);
  put32(image, r + 0x48, static_cast<std::uint32_t>(section_rva + data));
  put32(image, r + 0x48 + 4, static_cast<std::uint32_t>(size));
  if (size) std::memcpy(&image[r + data], tree, size);
  return image;
}

struct Block {
  std::vector<std::uint8_t> bytes;
  bool inside(const void* p, std::uint32_t length) const {
    const auto* at = static_cast<const std::uint8_t*>(p);
    return at >= bytes.data() && at <= bytes.data() + bytes.size() &&
           length <= static_cast<std::size_t>(bytes.data() + bytes.size() - at);
  }
};

bool query(Block& block, const std::string& path, void** value, std::uint32_t* length) {
  *value = nullptr;
  *length = 0;
  if (!version_query(block.bytes.data(), path.c_str(), value, length)) return false;
  if (!block.inside(*value, *length)) fuzz::broken("a query delivered a value outside the block");
  return true;
}

// A string value is UTF-8 text that ends with its NUL inside the block (its
// length counts the value as stored, so it says nothing about the text).
void query_string(Block& block, const std::string& path) {
  void* value;
  std::uint32_t length;
  if (!query(block, path, &value, &length)) return;
  const auto* text = static_cast<const std::uint8_t*>(value);
  const std::size_t room = static_cast<std::size_t>(block.bytes.data() + block.bytes.size() - text);
  if (std::memchr(text, 0, room) == nullptr) fuzz::broken("a string value does not end with its NUL inside the block");
}

constexpr const char* keys[] = {"Comments",     "CompanyName",    "FileDescription",  "FileVersion",
                                "InternalName", "LegalCopyright", "LegalTrademarks",  "OriginalFilename",
                                "PrivateBuild", "ProductName",    "ProductVersion",   "SpecialBuild"};

// The nodes below `parent`, `depth` levels deep at most: each one inside its
// parent, its value inside itself, and the walk over the children always
// moving on.
void visit_children(const std::vector<std::uint8_t>& block, const VersionTreeNode& parent, int depth, int& budget) {
  VersionTreeNode child;
  for (std::uint32_t at = parent.children; budget-- > 0 && version_child(block.data(), parent, at, child);) {
    if (child.start < parent.start || child.end > parent.end || child.start >= child.end)
      fuzz::broken("a child node lies outside its parent");
    // A value whose padding passes the node's end is empty.
    if (child.value > child.value_end || (child.value_end > child.value && child.value_end > child.end))
      fuzz::broken("a node's value passes its end");
    if (version_next(child) <= at) fuzz::broken("the walk over the children stands still");
    at = version_next(child);
    if (depth > 1) visit_children(block, child, depth - 1, budget);
  }
}

// Every version resource, its block at its exact size, and its tree.
void list_all(const std::uint8_t* file, std::size_t length) {
  VersionResources resources(file, length);
  VersionResourceEntry entry;
  int listed = 0;
  for (int n = 0; n < 4096 && listed < 64 && resources.next(entry); ++n) {
    if (!entry.resource) continue;
    ++listed;
    const std::uint32_t size = version_block_size(entry);
    if (size == 0) continue;
    const std::vector<std::uint8_t> block = [&] {
      std::vector<std::uint8_t> b(size);
      if (!version_block_fill(file, length, entry, size, b.data())) fuzz::broken("a resource's block was not filled");
      return b;
    }();
    VersionTreeNode root;
    if (!version_root(block.data(), root)) continue;
    int budget = 4096;
    visit_children(block, root, 3, budget);
  }
}

void run(const std::uint8_t* file, std::size_t length) {
  list_all(file, length);
  const std::uint32_t size = version_info_size(file, length);
  if (size == 0) return;
  Block block;
  block.bytes.assign(size, 0xA5);
  const bool filled = version_info_fill(file, length, size, block.bytes.data());
  if (!filled) fuzz::broken("a block of the size asked for could not be filled");

  // A block too small is refused and cleared.
  {
    Block small;
    small.bytes.assign(size - 1, 0xA5);
    if (version_info_fill(file, length, size - 1, small.bytes.data())) fuzz::broken("a short block was filled");
    for (std::uint8_t b : small.bytes)
      if (b != 0) fuzz::broken("a refused block was not cleared");
    void* value;
    std::uint32_t value_length;
    if (!small.bytes.empty() && version_query(small.bytes.data(), "\\", &value, &value_length))
      fuzz::broken("a query on a refused block succeeded");
  }

  void* value;
  std::uint32_t value_length;
  query(block, "\\", &value, &value_length);
  query(block, "\\VarFileInfo", &value, &value_length);
  query(block, "\\StringFileInfo", &value, &value_length);
  query(block, "\\\\", &value, &value_length);
  if (query(block, "\\VarFileInfo\\Translation", &value, &value_length)) {
    const auto* entries = static_cast<const std::uint8_t*>(value);
    // The copy: a later string query may overwrite the scratch area only,
    // never the tree, but the loop must not depend on that.
    const std::vector<std::uint8_t> translations(entries, entries + value_length);
    for (std::uint32_t at = 0; at + 4 <= translations.size() && at < 64; at += 4) {
      const unsigned language = translations[at] | translations[at + 1] << 8;
      const unsigned code_page = translations[at + 2] | translations[at + 3] << 8;
      char table[64];
      std::snprintf(table, sizeof table, "\\StringFileInfo\\%04x%04x\\", language, code_page);
      for (const char* key : keys) query_string(block, std::string(table) + key);
      std::snprintf(table, sizeof table, "\\StringFileInfo\\%04X%04X\\", language, code_page);
      query_string(block, std::string(table) + "FILEVERSION");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') {
    run(data, size);
  } else {
    // Allocated at its exact size, so that a read past its end is caught.
    const std::vector<std::uint8_t> image = image_around(data, size);
    run(image.data(), image.size());
  }
  return 0;
}
