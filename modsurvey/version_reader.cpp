// SPDX-License-Identifier: MIT
// The version resource of an image and the queries over its VS_VERSIONINFO
// tree. See version_reader.h for the block and the paths.
#include "version_reader.h"

#include <cstddef>
#include <cstring>

#include "bytes.h"
#include "pe_format.h"
#include "text_codec.h"

namespace {

// ---------------------------------------------------------------------------
// Reading the file: bounded reads at file offsets of its bytes in memory.
// Nothing is read that the walk does not need.

class Source {
 public:
  explicit Source(std::uint64_t length) : length_(length) {}
  virtual ~Source() = default;
  std::uint64_t length() const { return length_; }
  // True when the n bytes at offset lie inside the file; then they are copied.
  bool read(std::uint64_t offset, void* into, std::size_t n) {
    if (offset > length_ || n > length_ - offset) return false;
    return fetch(offset, into, n);
  }

 private:
  virtual bool fetch(std::uint64_t offset, void* into, std::size_t n) = 0;
  std::uint64_t length_;
};

class MemorySource final : public Source {
 public:
  MemorySource(const std::uint8_t* bytes, std::size_t length) : Source(length), bytes_(bytes) {}

 private:
  bool fetch(std::uint64_t offset, void* into, std::size_t n) override {
    if (n != 0) std::memcpy(into, bytes_ + offset, n);
    return true;
  }
  const std::uint8_t* bytes_;
};

bool read16(Source& source, std::uint64_t offset, std::uint16_t& value) {
  std::uint8_t bytes[2];
  if (!source.read(offset, bytes, 2)) return false;
  value = bytes::load_u16(bytes);
  return true;
}

bool read32(Source& source, std::uint64_t offset, std::uint32_t& value) {
  std::uint8_t bytes[4];
  if (!source.read(offset, bytes, 4)) return false;
  value = bytes::load_u32(bytes);
  return true;
}

// ---------------------------------------------------------------------------
// Finding the version resource.

constexpr std::uint16_t rt_version = 16;
constexpr std::uint16_t version_resource_id = 1;

// No query can reach past the root node's end, and the root's wLength is a
// 16-bit count: more of a longer resource is never needed.
constexpr std::uint32_t max_block_data = 0xFFFF;

struct VersionResource {
  std::uint64_t offset;  // in the file
  std::uint32_t size;    // as the data entry gives it
};

struct SectionTable {
  std::uint64_t offset;  // of the first header in the file
  std::uint32_t count;   // headers wholly inside the file
};

// The file offset of an RVA, through the first section whose VirtualAddress
// <= rva < VirtualAddress + SizeOfRawData. The headers are read in chunks.
bool place_rva(Source& source, const SectionTable& sections, std::uint32_t rva, std::uint64_t& offset) {
  constexpr std::uint32_t header_size = sizeof(IMAGE_SECTION_HEADER);
  constexpr std::uint32_t chunk = 64;
  std::uint8_t headers[chunk * header_size];
  for (std::uint32_t first = 0; first < sections.count; first += chunk) {
    const std::uint32_t n = sections.count - first < chunk ? sections.count - first : chunk;
    if (!source.read(sections.offset + std::uint64_t{first} * header_size, headers, n * header_size)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* header = headers + i * header_size;
      const std::uint32_t virtual_address = bytes::load_u32(header + offsetof(IMAGE_SECTION_HEADER, VirtualAddress));
      const std::uint32_t raw_size = bytes::load_u32(header + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData));
      const std::uint32_t raw_pointer = bytes::load_u32(header + offsetof(IMAGE_SECTION_HEADER, PointerToRawData));
      if (rva >= virtual_address && rva - virtual_address < raw_size) {
        offset = std::uint64_t{raw_pointer} + (rva - virtual_address);
        return true;
      }
    }
  }
  return false;
}

// In the resource directory at `directory` (a file offset), the first entry
// with a numbered Name (bit 31 clear) whose low 16 bits are `id`, or the very
// first entry when `first` is set. Delivers its OffsetToData.
bool find_entry(Source& source, std::uint64_t directory, bool first, std::uint16_t id, std::uint32_t& target,
                std::uint64_t* index = nullptr) {
  std::uint16_t named = 0, numbered = 0;
  if (!read16(source, directory + offsetof(IMAGE_RESOURCE_DIRECTORY, NumberOfNamedEntries), named) ||
      !read16(source, directory + offsetof(IMAGE_RESOURCE_DIRECTORY, NumberOfIdEntries), numbered))
    return false;
  std::uint64_t count = std::uint64_t{named} + numbered;
  constexpr std::uint32_t entry_size = sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY);
  const std::uint64_t entries = directory + sizeof(IMAGE_RESOURCE_DIRECTORY);
  if (entries > source.length()) return false;
  const std::uint64_t available = (source.length() - entries) / entry_size;
  if (count > available) count = available;  // entries past the end of the file are not there
  if (first) count = count == 0 ? 0 : 1;

  constexpr std::uint32_t chunk = 512;
  std::uint8_t buffer[chunk * entry_size];
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t n = count - done < chunk ? count - done : chunk;
    if (!source.read(entries + done * entry_size, buffer, static_cast<std::size_t>(n * entry_size))) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t* entry = buffer + i * entry_size;
      const std::uint32_t name = bytes::load_u32(entry + offsetof(IMAGE_RESOURCE_DIRECTORY_ENTRY, Name));
      if (first || ((name & 0x80000000u) == 0 && (name & 0xFFFF) == id)) {
        target = bytes::load_u32(entry + offsetof(IMAGE_RESOURCE_DIRECTORY_ENTRY, OffsetToData));
        if (index) *index = done + i;
        return true;
      }
    }
    done += n;
  }
  return false;
}

// The resource directory of the image in the file, and its section table.
bool find_resource_directory(Source& source, std::uint64_t& base, SectionTable& sections) {
  std::uint16_t magic = 0;
  std::uint32_t nt = 0, signature = 0;
  if (!read16(source, offsetof(IMAGE_DOS_HEADER, e_magic), magic) || magic != pe::mz_magic) return false;
  if (!read32(source, offsetof(IMAGE_DOS_HEADER, e_lfanew), nt)) return false;
  if (!read32(source, nt, signature) || signature != pe::pe_signature) return false;

  constexpr std::uint64_t file_header = offsetof(IMAGE_NT_HEADERS32, FileHeader);
  constexpr std::uint64_t optional_header = offsetof(IMAGE_NT_HEADERS32, OptionalHeader);
  std::uint16_t section_count = 0, optional_size = 0, optional_magic = 0;
  if (!read16(source, nt + file_header + offsetof(IMAGE_FILE_HEADER, NumberOfSections), section_count) ||
      !read16(source, nt + file_header + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), optional_size) ||
      !read16(source, nt + optional_header, optional_magic))
    return false;
  // The data directories follow the Windows-specific fields, whose length
  // depends on the layout: PE32 (0x10B) or PE32+ (0x20B). Like the reports,
  // the reader takes the resource entry where the layout puts it, whatever
  // NumberOfRvaAndSizes says.
  std::uint64_t directories = 0;
  if (optional_magic == pe::pe32_magic)
    directories = nt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader.DataDirectory);
  else if (optional_magic == pe::pe32plus_magic)
    directories = nt + offsetof(IMAGE_NT_HEADERS64, OptionalHeader.DataDirectory);
  else
    return false;
  std::uint32_t resource_rva = 0;
  if (!read32(source, directories + pe::IMAGE_DIRECTORY_ENTRY_RESOURCE * sizeof(IMAGE_DATA_DIRECTORY), resource_rva) ||
      resource_rva == 0)
    return false;

  sections = SectionTable{nt + optional_header + optional_size, 0};
  if (sections.offset < source.length()) {
    const std::uint64_t available = (source.length() - sections.offset) / sizeof(IMAGE_SECTION_HEADER);
    sections.count = available < section_count ? static_cast<std::uint32_t>(available) : section_count;
  }
  return place_rva(source, sections, resource_rva, base);
}

// The data entry at `entry` (an offset from the resource base): where its
// data lies in the file, if it is placed at all.
bool read_data_entry(Source& source, const SectionTable& sections, std::uint64_t base, std::uint32_t entry,
                     std::uint64_t& data, std::uint32_t& data_size) {
  std::uint32_t data_rva = 0;
  if (!read32(source, base + entry + offsetof(IMAGE_RESOURCE_DATA_ENTRY, OffsetToData), data_rva) ||
      !read32(source, base + entry + offsetof(IMAGE_RESOURCE_DATA_ENTRY, Size), data_size))
    return false;
  return place_rva(source, sections, data_rva, data);
}

// The number of entries of the directory at `directory` that lie inside the
// file, or false when its counts do not.
bool directory_entries(Source& source, std::uint64_t directory, std::uint32_t& count) {
  std::uint16_t named = 0, numbered = 0;
  if (!read16(source, directory + offsetof(IMAGE_RESOURCE_DIRECTORY, NumberOfNamedEntries), named) ||
      !read16(source, directory + offsetof(IMAGE_RESOURCE_DIRECTORY, NumberOfIdEntries), numbered))
    return false;
  const std::uint64_t entries = directory + sizeof(IMAGE_RESOURCE_DIRECTORY);
  if (entries > source.length()) return false;
  const std::uint64_t available = (source.length() - entries) / sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY);
  const std::uint64_t total = std::uint64_t{named} + numbered;
  count = static_cast<std::uint32_t>(total < available ? total : available);
  return true;
}

bool read_directory_entry(Source& source, std::uint64_t directory, std::uint32_t i, std::uint32_t& name,
                          std::uint32_t& target) {
  const std::uint64_t entry =
      directory + sizeof(IMAGE_RESOURCE_DIRECTORY) + std::uint64_t{i} * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY);
  return read32(source, entry + offsetof(IMAGE_RESOURCE_DIRECTORY_ENTRY, Name), name) &&
         read32(source, entry + offsetof(IMAGE_RESOURCE_DIRECTORY_ENTRY, OffsetToData), target);
}

// The version resource that the queries answer for, and the positions of
// its entries among those of their directories.
bool find_version_resource(Source& source, VersionResource& found, std::uint64_t* name_index = nullptr) {
  std::uint64_t base = 0;
  SectionTable sections{};
  if (!find_resource_directory(source, base, sections)) return false;

  // Type, then name or id, then language: two subdirectories and a data entry.
  std::uint32_t target = 0;
  if (!find_entry(source, base, false, rt_version, target) || (target & 0x80000000u) == 0) return false;
  if (!find_entry(source, base + (target & 0x7FFFFFFF), false, version_resource_id, target, name_index) ||
      (target & 0x80000000u) == 0)
    return false;
  if (!find_entry(source, base + (target & 0x7FFFFFFF), true, 0, target) || (target & 0x80000000u) != 0)
    return false;

  std::uint32_t data_size = 0;
  std::uint64_t data = 0;
  if (!read_data_entry(source, sections, base, target, data, data_size)) return false;
  if (data > source.length() || data_size > source.length() - data) return false;  // runs past the file
  found = {data, data_size};
  return true;
}

// ---------------------------------------------------------------------------
// The block: a header, the resource's bytes, the scratch area.

constexpr std::uint32_t block_tag = 0x4B4C4256;  // "VBLK"
constexpr std::uint32_t block_header = 8;        // tag, data size

std::uint32_t align4(std::uint32_t n) { return (n + 3) & ~3u; }

// UTF-8 of n UTF-16 units takes at most 3 n bytes; one more for the NUL.
std::uint32_t scratch_size(std::uint32_t data_size) { return data_size / 2 * 3 + 1; }

std::uint32_t block_size(std::uint32_t data_size) {
  return block_header + align4(data_size) + scratch_size(data_size);
}

std::uint32_t block_data_size(std::uint32_t resource_size) {
  return resource_size < max_block_data ? resource_size : max_block_data;
}

std::uint32_t size_of(Source& source) {
  VersionResource found;
  if (!find_version_resource(source, found) || found.size == 0) return 0;
  return block_size(block_data_size(found.size));
}

bool fill(Source& source, std::uint32_t size, void* block) {
  auto* bytes = static_cast<std::uint8_t*>(block);
  if (size != 0) std::memset(bytes, 0, size);
  VersionResource found;
  if (!find_version_resource(source, found) || found.size == 0) return false;
  const std::uint32_t data_size = block_data_size(found.size);
  if (size < block_size(data_size)) return false;
  if (!source.read(found.offset, bytes + block_header, data_size)) {
    std::memset(bytes, 0, size);
    return false;
  }
  const std::uint32_t tag = block_tag;
  std::memcpy(bytes, &tag, 4);
  std::memcpy(bytes + 4, &data_size, 4);
  return true;
}

// ---------------------------------------------------------------------------
// The VS_VERSIONINFO tree. Each node: wLength (bytes of the node with its
// children), wValueLength (bytes for a binary value, UTF-16 units for text),
// wType (0 binary, 1 text), a zero-terminated UTF-16 key, padding to a DWORD
// boundary, the value, padding to a DWORD boundary, the children. Offsets are
// counted from the start of the tree, which lies DWORD-aligned in the block.

struct Node {
  std::uint32_t start, end;           // the node: [start, end)
  std::uint32_t key, key_units;       // the key's first unit, its units without the zero
  std::uint32_t value, value_length;  // the value's first byte; wValueLength as stored
  std::uint32_t value_end;            // the value's end, cut at the node's end
  std::uint32_t children;             // the first child (may be at or past the end)
};

// The steps of the queries so far: one for each node read and each unit of
// its key scanned.
std::uint64_t query_steps = 0;

// Reads the node at `start`, which must lie wholly inside [start, limit).
bool parse_node(const std::uint8_t* tree, std::uint32_t start, std::uint32_t limit, Node& node) {
  if (start > limit || limit - start < 6) return false;
  const std::uint32_t length = bytes::load_u16(tree + start);
  const std::uint32_t value_length = bytes::load_u16(tree + start + 2);
  const std::uint32_t type = bytes::load_u16(tree + start + 4);
  if (length < 6 || length > limit - start || type > 1) return false;
  node.start = start;
  node.end = start + length;
  node.key = start + 6;
  std::uint32_t at = node.key;
  for (;;) {
    if (node.end - at < 2) return false;  // the key has no terminator inside the node
    if (bytes::load_u16(tree + at) == 0) break;
    at += 2;
  }
  node.key_units = (at - node.key) / 2;
  query_steps += 1 + node.key_units;
  node.value = align4(at + 2);
  node.value_length = value_length;
  const std::uint32_t value_bytes = type == 1 ? 2 * value_length : value_length;
  const std::uint32_t value_end = node.value + value_bytes;  // below 2^18: no wrap
  node.value_end = value_end < node.end ? value_end : node.end;
  if (node.value_end < node.value) node.value_end = node.value;  // padding already passed the end
  node.children = align4(value_end);
  return true;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool key_matches(const std::uint8_t* tree, const Node& node, const char* name, std::size_t name_length) {
  if (node.key_units != name_length) return false;
  for (std::size_t i = 0; i < name_length; ++i) {
    const std::uint16_t unit = bytes::load_u16(tree + node.key + 2 * i);
    if (unit > 0x7F) return false;
    if (ascii_lower(static_cast<char>(unit)) != ascii_lower(name[i])) return false;
  }
  return true;
}

// The child of `parent` whose key is `name`. A malformed child on the way ends
// the search with failure.
bool find_child(const std::uint8_t* tree, const Node& parent, const char* name, std::size_t name_length,
                Node& child) {
  for (std::uint32_t at = parent.children; at < parent.end;) {
    if (!parse_node(tree, at, parent.end, child)) return false;
    if (key_matches(tree, child, name, name_length)) return true;
    at = align4(child.end);
  }
  return false;
}

}  // namespace

std::uint32_t version_info_size(const std::uint8_t* file, std::size_t length) {
  MemorySource source(file, length);
  return size_of(source);
}

bool version_info_fill(const std::uint8_t* file, std::size_t length, std::uint32_t size, void* block) {
  MemorySource source(file, length);
  return fill(source, size, block);
}

bool version_query(void* block, const char* path, void** value, std::uint32_t* length) {
  auto* bytes = static_cast<std::uint8_t*>(block);
  std::uint32_t tag = 0, data_size = 0;
  std::memcpy(&tag, bytes, 4);
  std::memcpy(&data_size, bytes + 4, 4);
  if (tag != block_tag || data_size > max_block_data || path == nullptr || path[0] != '\\') return false;
  const std::uint8_t* tree = bytes + block_header;

  Node node;
  if (!parse_node(tree, 0, data_size, node)) return false;

  // Walk the keys of the path, one level each.
  int depth = 0;
  bool string_table = false;
  const char* at = path + 1;
  while (*at != 0) {
    const char* end = std::strchr(at, '\\');
    const std::size_t name_length = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
    Node child;
    if (!find_child(tree, node, at, name_length, child)) return false;
    if (depth == 0 && key_matches(tree, child, "StringFileInfo", 14)) string_table = true;
    node = child;
    ++depth;
    at += name_length;
    if (*at == '\\') ++at;
  }

  const std::uint32_t value_bytes = node.value_end - node.value;
  if (depth == 0) {
    // The root's value is the VS_FIXEDFILEINFO, 13 DWORDs.
    if (value_bytes < 52) return false;
    *value = bytes + block_header + node.value;
    *length = value_bytes;
    return true;
  }
  if (string_table && depth == 3) {
    // Text of wValueLength units, cut at the node's end, as UTF-8 in the
    // scratch area behind the tree.
    std::uint32_t units = node.value_length;
    if (units > value_bytes / 2) units = value_bytes / 2;
    // The length delivered is the value's own, in units: a value stored as
    // its zero unit alone is an empty text, but it is there.
    char* out = reinterpret_cast<char*>(bytes + block_header + align4(data_size));
    const std::size_t written = bytes::utf16_to_utf8(tree + node.value, units, bytes::Surrogates::pairs, out, 3 * units);
    out[written] = 0;
    *length = units;
    *value = out;
    return true;
  }
  *value = bytes + block_header + node.value;
  *length = value_bytes;
  return true;
}

std::uint64_t version_query_steps() { return query_steps; }

// ---------------------------------------------------------------------------
// Every version resource, and the nodes of a tree.

VersionResources::VersionResources(const std::uint8_t* file, std::size_t length) : file_(file), length_(length) {}

bool VersionResources::next(VersionResourceEntry& entry) {
  MemorySource source(file_, length_);
  if (!started_) {
    started_ = true;
    VersionResource first{};
    std::uint64_t first_name = 0;
    SectionTable sections{};
    std::uint32_t target = 0;
    if (!find_resource_directory(source, base_, sections) || !find_entry(source, base_, false, rt_version, target) ||
        (target & 0x80000000u) == 0 || !directory_entries(source, base_ + (target & 0x7FFFFFFF), name_count_)) {
      name_count_ = 0;
      return false;
    }
    sections_ = sections.offset;
    section_count_ = sections.count;
    names_ = base_ + (target & 0x7FFFFFFF);
    if (find_version_resource(source, first, &first_name)) {
      found_first_ = true;
      first_name_ = static_cast<std::uint32_t>(first_name);
      std::uint32_t languages = 0;
      read_directory_entry(source, names_, first_name_, name_, languages);
      std::uint32_t language = 0, leaf = 0;
      read_directory_entry(source, base_ + (languages & 0x7FFFFFFF), 0, language, leaf);
      steps_ += 2;
      entry = {name_, language, first.offset, first.size, true, true};
      return true;
    }
  }
  const SectionTable sections{sections_, section_count_};
  VersionResourceEntry step{name_, 0, 0, 0, false, false};
  if (language_next_ < language_count_) {
    const std::uint32_t index = language_next_++;
    std::uint32_t language = 0, leaf = 0;
    ++steps_;
    if (!read_directory_entry(source, languages_, index, language, leaf)) {
      language_count_ = 0;
    } else if (!(found_first_ && name_next_ - 1 == first_name_ && index == 0) && (leaf & 0x80000000u) == 0) {
      // A leaf: a resource, unless it is the first one, handed out already.
      step = {name_, language, 0, 0, false, true};
      std::uint64_t data = 0;
      if (read_data_entry(source, sections, base_, leaf, data, step.size)) {
        step.offset = data;
        step.placed = data <= length_ && step.size <= length_ - data;
      }
    }
    entry = step;
    return true;
  }
  if (name_next_ >= name_count_) return false;
  std::uint32_t languages = 0;
  ++steps_;
  language_count_ = 0;
  language_next_ = 0;
  if (read_directory_entry(source, names_, name_next_++, name_, languages) && (languages & 0x80000000u) != 0) {
    languages_ = base_ + (languages & 0x7FFFFFFF);
    if (!directory_entries(source, languages_, language_count_)) language_count_ = 0;
  }
  step.name = name_;
  entry = step;
  return true;
}

std::uint32_t version_block_size(const VersionResourceEntry& entry) {
  if (!entry.placed || entry.size == 0) return 0;
  return block_size(block_data_size(entry.size));
}

bool version_block_fill(const std::uint8_t* file, std::size_t length, const VersionResourceEntry& entry,
                        std::uint32_t size, void* block) {
  auto* bytes = static_cast<std::uint8_t*>(block);
  if (size != 0) std::memset(bytes, 0, size);
  const std::uint32_t needed = version_block_size(entry);
  if (needed == 0 || size < needed || entry.offset > length || entry.size > length - entry.offset) return false;
  const std::uint32_t data_size = block_data_size(entry.size);
  std::memcpy(bytes + block_header, file + entry.offset, data_size);
  const std::uint32_t tag = block_tag;
  std::memcpy(bytes, &tag, 4);
  std::memcpy(bytes + 4, &data_size, 4);
  return true;
}

namespace {

// The size of the tree in a filled block, or false.
bool tree_size(const void* block, std::uint32_t& data_size) {
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  std::uint32_t tag = 0;
  std::memcpy(&tag, bytes, 4);
  std::memcpy(&data_size, bytes + 4, 4);
  return tag == block_tag && data_size <= max_block_data;
}

VersionTreeNode node_of(const Node& n, std::uint16_t type, std::uint16_t value_length) {
  return {n.start, n.end, type, value_length, n.key, n.key_units, n.value, n.value_end, n.children};
}

bool node_at(const void* block, std::uint32_t at, std::uint32_t limit, VersionTreeNode& node) {
  const std::uint8_t* tree = static_cast<const std::uint8_t*>(block) + block_header;
  Node n;
  if (!parse_node(tree, at, limit, n)) return false;
  node = node_of(n, bytes::load_u16(tree + at + 4), bytes::load_u16(tree + at + 2));
  return true;
}

}  // namespace

bool version_root(const void* block, VersionTreeNode& root) {
  std::uint32_t data_size = 0;
  return tree_size(block, data_size) && node_at(block, 0, data_size, root);
}

bool version_child(const void* block, const VersionTreeNode& parent, std::uint32_t at, VersionTreeNode& child) {
  return at < parent.end && node_at(block, at, parent.end, child);
}

const std::uint8_t* version_tree(const void* block) { return static_cast<const std::uint8_t*>(block) + block_header; }
