// SPDX-License-Identifier: MIT
// The version information of an executable image, read from the file itself.
//
// This is the version service of the version report: it finds the image's
// version resource (type 16, id 1, its first language) through the resource
// directory, hands it out as a version block, and answers queries over the
// VS_VERSIONINFO tree inside that block. It depends on nothing else in the
// program (no image view, no output), so that a platform with a version
// service of its own can use that one in its place.
//
// Use: ask for the size of the block, allocate that many bytes, fill them,
// query them, free them. A size of 0 means that the file has no version
// information (or is no image, or cannot be read).
//
// The block starts with a small header of the reader's own, followed by the
// resource's bytes as stored and a scratch area into which a string query
// writes its value converted to UTF-8. Every position that a query delivers
// lies inside the block and stays valid until the next string query or until
// the block is freed.
#pragma once

#include <cstddef>
#include <cstdint>

// The size in bytes of the version block of a file whose contents are the
// `length` bytes at `file`, or 0.
std::uint32_t version_info_size(const std::uint8_t* file, std::size_t length);

// Fills the block of `size` bytes with the file's version information. On
// failure (the file has none, or `size` is too small for it) the block is
// cleared, so that every query on it fails. Only the headers, the parts of the
// resource directory on the way to the version resource, and the resource
// itself are read.
bool version_info_fill(const std::uint8_t* file, std::size_t length, std::uint32_t size, void* block);

// Looks up a path in a filled block. Paths, with keys matched regardless of
// case:
//   "\\"                                the root's value, the VS_FIXEDFILEINFO
//                                       (only when it is at least 52 bytes);
//                                       length in bytes
//   "\\VarFileInfo\\Translation"        the translation entries; length in bytes
//   "\\StringFileInfo\\<8 hex>\\<key>"  a string value as NUL-terminated UTF-8
//                                       text; length the value's wValueLength
//                                       in UTF-16 units, cut at the node's end
// Any other path of backslash-separated keys names a node the same way and
// delivers its value as stored. Returns false when the path names no node, or
// when a node on the way is malformed; value and length are then untouched.
bool version_query(void* block, const char* path, void** value, std::uint32_t* length);

// ---------------------------------------------------------------------------
// Every version resource of the file, and the nodes of its tree, for a
// listing of everything the resources hold.

// A version resource: a leaf of the resource tree under type 16.
struct VersionResourceEntry {
  std::uint32_t name;      // the Name field of its entry below the type (an id, or bit 31 and a name's offset)
  std::uint32_t language;  // the Name field of its leaf (the language id in the low 16 bits)
  std::uint64_t offset;    // of its data in the file
  std::uint32_t size;      // as the data entry gives it
  bool placed;             // its data lies inside the file
  bool resource;           // false: a step of the walk over the tree that found none
};

// The version resources of a file one after the other: first the one whose
// block version_info_fill fills (id 1, its first language), then the others
// in the order of the resource tree, each name with all its languages.
class VersionResources {
 public:
  VersionResources(const std::uint8_t* file, std::size_t length);
  // The next step, or false after the last one. Each call reads one
  // directory entry of the tree and, at a leaf, its data entry: a step that
  // finds no resource (an entry of a name, a language that is a
  // subdirectory) delivers an entry whose `resource` is false, so that a
  // caller counts the work of a tree of many entries and no resources.
  bool next(VersionResourceEntry& entry);
  // The work of the calls so far, in entries read.
  std::uint64_t steps() const { return steps_; }

 private:
  const std::uint8_t* file_;
  std::size_t length_;
  bool started_ = false, found_first_ = false;
  std::uint32_t first_name_ = 0;  // the entry of the first resource's name
  std::uint64_t base_ = 0;        // the resource directory in the file
  std::uint64_t sections_ = 0;    // the section table in the file
  std::uint32_t section_count_ = 0;
  std::uint64_t names_ = 0;       // the directory below type 16
  std::uint32_t name_count_ = 0, name_next_ = 0;
  std::uint32_t name_ = 0;        // the Name of the current name entry
  std::uint64_t languages_ = 0;   // its directory of languages
  std::uint32_t language_count_ = 0, language_next_ = 0;
  std::uint64_t steps_ = 0;
};

// The block of one of those resources, as version_info_size and
// version_info_fill give the first one's.
std::uint32_t version_block_size(const VersionResourceEntry& entry);
bool version_block_fill(const std::uint8_t* file, std::size_t length, const VersionResourceEntry& entry,
                        std::uint32_t size, void* block);

// A node of the VS_VERSIONINFO tree in a filled block: offsets from the
// tree's start (the root at 0). Its key and a text value are UTF-16 units.
struct VersionTreeNode {
  std::uint32_t start, end;      // the node: [start, end)
  std::uint16_t type;            // wType: 0 binary, 1 text
  std::uint16_t value_length;    // wValueLength as stored
  std::uint32_t key, key_units;  // the key's first unit, its units without the zero
  std::uint32_t value, value_end;  // the value, cut at the node's end
  std::uint32_t children;        // the first child (may be at or past the end)
};
// The root node of the block; false when it is malformed or the block is
// not filled.
bool version_root(const void* block, VersionTreeNode& root);
// The child of `parent` at offset `at` (parent.children for the first; the
// next one at version_next(child)); false at the end, or at a malformed
// child, which ends the children.
bool version_child(const void* block, const VersionTreeNode& parent, std::uint32_t at, VersionTreeNode& child);
inline std::uint32_t version_next(const VersionTreeNode& child) { return (child.end + 3) & ~3u; }
// The bytes of the tree at an offset (inside the block).
const std::uint8_t* version_tree(const void* block);

// The work of all queries so far, in steps (nodes read, units of keys
// scanned): a query walks the siblings on its path, so a block of many nodes
// makes each one cost more. Callers that ask many queries count it.
std::uint64_t version_query_steps();
