// SPDX-License-Identifier: MIT
// The records of the resource tree walk, and the visitor that receives them.
// Nothing here reads the image: the names of named entries are already
// converted to UTF-8 by the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// IMAGE_RESOURCE_DIRECTORY, its fields as stored.
struct ResourceDirectoryRecord {
  std::uint32_t Characteristics;
  std::uint32_t TimeDateStamp;
  std::uint16_t MajorVersion;
  std::uint16_t MinorVersion;
  std::uint16_t NumberOfNamedEntries;
  std::uint16_t NumberOfIdEntries;
  std::uint32_t depth;  // 0 for the top level, else that of the entry that leads to it
};

// What an entry is called: its Name field, and with bit 31 set the text of
// its IMAGE_RESOURCE_DIR_STRING_U (each UTF-16 unit by itself as UTF-8, up
// to the first zero unit); otherwise its id, the low 16 bits.
struct ResourceLabel {
  std::uint32_t Name;
  bool named;
  std::string_view name;
  std::uint16_t id() const { return static_cast<std::uint16_t>(Name); }
};

// The labels of the entries on the way from the top-level directory to an
// entry (type, then name, then language in an ordinary tree).
class ResourcePath {
 public:
  std::size_t size() const { return labels_.size(); }
  ResourceLabel operator[](std::size_t i) const {
    const Stored& s = labels_[i];
    return {s.Name, s.named, std::string_view(texts_).substr(s.text, s.length)};
  }
  void push(const ResourceLabel& label) {
    labels_.push_back({label.Name, label.named, texts_.size(), label.name.size()});
    texts_.append(label.name);
  }
  void pop() {
    texts_.resize(labels_.back().text);
    labels_.pop_back();
  }

 private:
  struct Stored {
    std::uint32_t Name;
    bool named;
    std::size_t text, length;  // in texts_
  };
  std::vector<Stored> labels_;
  std::string texts_;
};

// IMAGE_RESOURCE_DATA_ENTRY, its fields as stored.
struct ResourceDataRecord {
  std::uint32_t OffsetToData;
  std::uint32_t Size;
  std::uint32_t CodePage;
  std::uint32_t Reserved;
};

// One readable entry of a directory: its record, its name and, for a leaf,
// its data entry.
struct ResourceEntryRecord {
  ResourceLabel label;
  std::uint32_t OffsetToData;
  bool subdirectory;           // bit 31 of OffsetToData
  std::uint16_t name_length;   // with label.named: the name string's Length, in units
  bool top_level;              // an entry of the top-level directory (its id is a type)
  std::uint32_t depth;         // 1 for the entries of the top-level directory
  int indent;                  // of its line in the text
  ResourceDataRecord data;     // without `subdirectory`
  const ResourcePath* path;    // the entries above it
  bool path_from_top_level;    // the walk began at the top level: the path's first label is a type
};

// What the resource walk hands out, depth first: directory() for each
// directory that is entered (the top level first; a subdirectory right after
// the entry that leads to it), entry() for each entry whose record, name and
// data entry are readable, entry_unreadable() in place of one that is not,
// loop() after the entry of a subdirectory that is already on the path,
// directory_unreadable() after one outside the view (or for a top level
// outside it), out_of_memory() when the walk's own stack cannot grow.
class ResourceVisitor {
 public:
  virtual void directory(const ResourceDirectoryRecord& record) = 0;
  virtual void directory_unreadable() = 0;
  virtual void entry(const ResourceEntryRecord& record) = 0;
  virtual void entry_unreadable(std::uint32_t depth, int indent) = 0;
  virtual void loop() = 0;
  virtual void out_of_memory() = 0;

 protected:
  ~ResourceVisitor() = default;
};
