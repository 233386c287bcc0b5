// SPDX-License-Identifier: MIT
// The walk of every version resource of the file (see version_walk.h): each
// resource's VS_VERSIONINFO tree, node by node, through the version reader's
// listing. Apart from the walk of the version information that the text
// shows, so that a program that puts the platform's version service in place
// of the reader's queries links that walk alone.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "budget.h"
#include "bytes.h"
#include "memory_mark.h"
#include "pe_format.h"
#include "text_codec.h"
#include "version_reader.h"
#include "version_walk.h"

namespace {

using Block = std::unique_ptr<void, void (*)(void*)>;
constexpr std::uint32_t fixed_size = 52;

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
  if (root.value_end - root.value >= fixed_size) visitor.fixed(version_fixed_record(tree + root.value));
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
