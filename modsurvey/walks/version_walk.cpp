// SPDX-License-Identifier: MIT
// The version information walks.
#include "version_walk.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bytes.h"
#include "memory_mark.h"
#include "budget.h"
#include "pe_format.h"
#include "text_codec.h"
#include "version_reader.h"

namespace {

// The string values that the report shows, in the order shown.
constexpr const char* string_info_keys[] = {
    "Comments",     "CompanyName",     "FileDescription",  "FileVersion",
    "InternalName", "LegalCopyright",  "LegalTrademarks",  "OriginalFilename",
    "PrivateBuild", "ProductName",     "ProductVersion",   "SpecialBuild",
};

// The fixed part: 13 DWORDs that the version query delivered (at least 52 bytes).
VersionFixedRecord fixed_record(const std::uint8_t* fixed) {
  using F = VS_FIXEDFILEINFO;
  const auto field = [&](std::uint32_t F::*member) { return bytes::load_u32(fixed + pe::field_offset(member)); };
  return {field(&F::dwSignature),        field(&F::dwStrucVersion),   field(&F::dwFileVersionMS),
          field(&F::dwFileVersionLS),    field(&F::dwProductVersionMS), field(&F::dwProductVersionLS),
          field(&F::dwFileFlagsMask),    field(&F::dwFileFlags),      field(&F::dwFileOS),
          field(&F::dwFileType),         field(&F::dwFileSubtype),    field(&F::dwFileDateMS),
          field(&F::dwFileDateLS)};
}
constexpr std::uint32_t fixed_size = 52;

// A query whose steps count as work of the report's budget: a translation
// list can name one table thousands of times, and each of its twelve queries
// walks the block again, mostly without a line to show for it.
bool counted_query(void* block, const char* path, void** value, std::uint32_t* length) {
  const std::uint64_t before = version_query_steps();
  const bool found = version_query(block, path, value, length);
  out_work(version_query_steps() - before);
  return found;
}

using Block = std::unique_ptr<void, void (*)(void*)>;

// The UTF-8 of `units` UTF-16 units of the tree at `at`, up to the first
// zero unit (a surrogate pair is one character, a lone surrogate '?').
std::string_view tree_text(const std::uint8_t* tree, std::uint32_t at, std::uint32_t units, std::string& scratch) {
  scratch.resize(3 * static_cast<std::size_t>(units));
  scratch.resize(bytes::utf16_to_utf8(tree + at, units, bytes::Surrogates::pairs, scratch.data(), scratch.size()));
  return scratch;
}

// Keys match without regard to case, as the queries match them.
bool key_is(const std::uint8_t* tree, const VersionTreeNode& node, std::string_view key) {
  if (node.key_units != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const std::uint16_t unit = bytes::load_u16(tree + node.key + 2 * i);
    const auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (unit > 0x7F || lower(unit) != lower(static_cast<unsigned char>(key[i]))) return false;
  }
  return true;
}

// Each node read counts as work, with the units of its key.
bool child(const void* block, const VersionTreeNode& parent, std::uint32_t at, VersionTreeNode& node) {
  if (!version_child(block, parent, at, node)) return false;
  out_work(1 + node.key_units);
  return true;
}

void list_tree(const void* block, VersionListingVisitor& visitor) {
  const std::uint8_t* tree = version_tree(block);
  VersionTreeNode root;
  if (!version_root(block, root)) return visitor.error(version_malformed_text);
  if (root.value_end - root.value >= fixed_size) visitor.fixed(fixed_record(tree + root.value));
  std::string key, value;
  VersionTreeNode part, table, string;
  // The string tables of every StringFileInfo first, then the translations
  // of every VarFileInfo.
  for (std::uint32_t at = root.children; child(block, root, at, part); at = version_next(part)) {
    if (key_is(tree, part, "StringFileInfo")) {
      for (std::uint32_t t = part.children; child(block, part, t, table); t = version_next(table)) {
        visitor.table(tree_text(tree, table.key, table.key_units, key));
        for (std::uint32_t s = table.children; child(block, table, s, string); s = version_next(string)) {
          // The text of wValueLength units, cut at the node's end, as a query gives it.
          std::uint32_t units = string.value_length;
          if (units > (string.value_end - string.value) / 2) units = (string.value_end - string.value) / 2;
          const std::string_view name = tree_text(tree, string.key, string.key_units, key);
          visitor.value(name, tree_text(tree, string.value, units, value));
        }
        visitor.table_end();
      }
    }
  }
  for (std::uint32_t at = root.children; child(block, root, at, part); at = version_next(part)) {
    if (key_is(tree, part, "VarFileInfo")) {
      for (std::uint32_t v = part.children; child(block, part, v, table); v = version_next(table)) {
        if (!key_is(tree, table, "Translation")) continue;
        // Only whole entries: an incomplete last entry is not listed.
        for (std::uint32_t offset = table.value; offset + 4 <= table.value_end; offset += 4) {
          visitor.translation(bytes::load_u32(tree + offset));
        }
      }
    }
  }
}

}  // namespace

void walk_version_info(const std::uint8_t* file, std::size_t length, VersionVisitor& visitor) {
  const std::uint32_t size = version_info_size(file, length);
  if (size == 0) return visitor.none();
  // Freed also when the report is cut short (ReportCut unwinds through here).
  const Block owned(std::malloc(size), std::free);
  void* block = owned.get();
  if (block == nullptr) {
    note_memory_ran_out();  // the report says so, and the file fails
    return visitor.no_memory();
  }
  version_info_fill(file, length, size, block);

  void* fixed = nullptr;
  std::uint32_t fixed_length = 0;
  if (counted_query(block, "\\", &fixed, &fixed_length)) visitor.fixed(fixed_record(static_cast<const std::uint8_t*>(fixed)));

  void* translations = nullptr;
  std::uint32_t translations_length = 0;
  if (!counted_query(block, "\\VarFileInfo\\Translation", &translations, &translations_length))
    translations_length = 0;
  visitor.translations_begin();
  // Only whole entries: an incomplete last entry is not listed.
  for (std::uint32_t offset = 0; offset + 4 <= translations_length; offset += 4) {
    const std::uint32_t translation = bytes::load_u32(static_cast<const std::uint8_t*>(translations) + offset);
    visitor.translation(translation);
    char path[500];
    for (const char* key : string_info_keys) {
      std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation & 0xFFFF, translation >> 16,
                    key);
      void* value = nullptr;
      std::uint32_t value_length = 0;
      if (!counted_query(block, path, &value, &value_length) || value_length == 0) continue;
      // The reader delivers UTF-8 ending with its NUL.
      const char* text = static_cast<const char*>(value);
      visitor.string(VersionStringRecord{key, std::string_view(text)});
    }
    visitor.translation_end();
  }
  visitor.end();
}

void walk_version_resources(const std::uint8_t* file, std::size_t length, VersionListingVisitor& visitor) {
  VersionResources resources(file, length);
  VersionResourceEntry entry;
  std::uint64_t steps = 0;
  while (resources.next(entry)) {
    out_work(resources.steps() - steps);
    steps = resources.steps();
    if (!entry.resource) continue;
    visitor.resource(VersionResourceRecord{entry.name, entry.language, entry.size});
    const std::uint32_t size = version_block_size(entry);
    if (!entry.placed) {
      visitor.error(version_outside_text);
    } else if (size == 0) {
      visitor.error(version_malformed_text);
    } else {
      const Block owned(std::malloc(size), std::free);
      if (owned == nullptr) {
        note_memory_ran_out();
        visitor.error(version_memory_text);
      } else {
        out_work(size / 64);  // the copy of the resource's bytes
        version_block_fill(file, length, entry, size, owned.get());
        list_tree(owned.get(), visitor);
      }
    }
    visitor.resource_end();
  }
  out_work(resources.steps() - steps);
}
