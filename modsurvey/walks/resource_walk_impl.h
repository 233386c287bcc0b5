// SPDX-License-Identifier: MIT
// The resource tree walk as a template over its visitor, for a printer whose
// calls are to be inlined into the walk; walk_resources() is its instance for
// any ResourceVisitor. See resource_walk.h.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "image_view.h"
#include "memory_mark.h"
#include "resource_walk.h"
#include "text_codec.h"

namespace resource_detail {

// A directory (IMAGE_RESOURCE_DIRECTORY) is followed by its entries
// (IMAGE_RESOURCE_DIRECTORY_ENTRY). In an entry, bit 31 of Name marks a name
// string and bit 31 of OffsetToData a subdirectory.
constexpr std::size_t directory_size = sizeof(IMAGE_RESOURCE_DIRECTORY);
constexpr std::size_t entry_size = sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY);
constexpr std::size_t data_entry_size = sizeof(IMAGE_RESOURCE_DATA_ENTRY);
constexpr std::uint32_t high_bit = 0x80000000u;

// A directory being walked: where it is, which entry comes next, and the
// indentation of its entries.
struct Frame {
  const std::uint8_t* directory;
  std::uint32_t next;
  std::uint32_t count;
  int indent;
  bool top_level;
  std::uint32_t depth = 1;  // of its entries: 1 for the top-level directory's
};

// The directories of the current path, top level first, and the labels of
// the entries that lead to them. Membership is asked for every subdirectory
// entry: the first levels, all that real trees have, are compared one by
// one, and the deeper ones are kept in a hash set as well, so that a chain
// thousands of levels deep costs no more per entry.
class Path {
 public:
  bool holds(const std::uint8_t* directory) const {
    const std::size_t shallow = frames_.size() < shallow_levels ? frames_.size() : shallow_levels;
    for (std::size_t i = 0; i < shallow; ++i) {
      if (frames_[i].directory == directory) return true;
    }
    return frames_.size() > shallow_levels && deep_.count(directory) != 0;
  }
  void push(const Frame& frame) {
    if (frames_.size() >= shallow_levels) deep_.insert(frame.directory);
    frames_.push_back(frame);
  }
  // A subdirectory, and the label of the entry that leads to it.
  void push(const Frame& frame, const ResourceLabel& label) {
    labels_.push(label);
    push(frame);
  }
  void pop() {
    if (frames_.size() > shallow_levels) deep_.erase(frames_.back().directory);
    if (frames_.size() > 1) labels_.pop();
    frames_.pop_back();
  }
  bool empty() const { return frames_.empty(); }
  std::size_t depth() const { return frames_.size(); }
  Frame& top() { return frames_.back(); }
  const ResourcePath& labels() const { return labels_; }

 private:
  static constexpr std::size_t shallow_levels = 32;
  std::vector<Frame> frames_;
  std::unordered_set<const std::uint8_t*> deep_;
  ResourcePath labels_;  // one fewer than frames_: the top level has none
};

inline ResourceDirectoryRecord directory_record(const std::uint8_t* directory, std::uint32_t depth) {
  using D = IMAGE_RESOURCE_DIRECTORY;
  return {load_field(directory, &D::Characteristics),      load_field(directory, &D::TimeDateStamp),
          load_field(directory, &D::MajorVersion),         load_field(directory, &D::MinorVersion),
          load_field(directory, &D::NumberOfNamedEntries), load_field(directory, &D::NumberOfIdEntries),
          depth};
}

inline std::uint32_t entry_count(const std::uint8_t* directory) {
  return static_cast<std::uint32_t>(load_field(directory, &IMAGE_RESOURCE_DIRECTORY::NumberOfNamedEntries)) +
         load_field(directory, &IMAGE_RESOURCE_DIRECTORY::NumberOfIdEntries);
}

template <class Visitor>
void walk(int indent, const std::uint8_t* resource_base, const std::uint8_t* directory, bool top_level,
          Visitor& visitor);

}  // namespace resource_detail

template <class Visitor>
void walk_resources_with(int indent, const std::uint8_t* resource_base, const std::uint8_t* directory, bool top_level,
                         Visitor& visitor) {
  try {
    resource_detail::walk(indent, resource_base, directory, top_level, visitor);
  } catch (const std::bad_alloc&) {
    // The walk's path (or a name) could not grow: the tree is deeper than
    // this machine's memory.
    note_memory_ran_out();
    visitor.out_of_memory();
  }
}

namespace resource_detail {

template <class Visitor>
void walk(int indent, const std::uint8_t* resource_base, const std::uint8_t* directory, bool top_level,
          Visitor& visitor) {
  if (!is_readable(directory, directory_size)) return visitor.directory_unreadable();
  visitor.directory(directory_record(directory, 0));
  Path path;
  std::string name;  // the UTF-8 of the current entry's name
  path.push(Frame{directory, 0, entry_count(directory), indent, top_level});
  while (!path.empty()) {
    Frame& frame = path.top();
    if (frame.next == frame.count) {
      path.pop();
      continue;
    }
    const std::uint8_t* entry =
        advance(frame.directory, directory_size + entry_size * static_cast<std::int64_t>(frame.next));
    ++frame.next;
    if (!is_readable(entry, entry_size)) {
      // An entry record outside the view ends its directory.
      visitor.entry_unreadable(frame.depth, frame.indent);
      path.pop();
      continue;
    }
    const Frame parent = frame;  // `frame` does not outlive a push

    ResourceEntryRecord e{};
    e.label.Name = load_field(entry, &IMAGE_RESOURCE_DIRECTORY_ENTRY::Name);
    e.OffsetToData = load_field(entry, &IMAGE_RESOURCE_DIRECTORY_ENTRY::OffsetToData);
    e.label.named = (e.label.Name & high_bit) != 0;
    e.subdirectory = (e.OffsetToData & high_bit) != 0;
    e.top_level = parent.top_level;
    e.depth = parent.depth;
    e.indent = parent.indent;
    e.path = &path.labels();
    e.path_from_top_level = top_level;
    // Everything the label and the leaf need is checked before the entry is handed out.
    if (e.label.named) {
      // IMAGE_RESOURCE_DIR_STRING_U: Length, then the units.
      const std::uint8_t* name_string = advance(resource_base, e.label.Name & ~high_bit);
      if (!read_u16(name_string, e.name_length) ||
          !is_readable(name_string, 2 + 2 * static_cast<std::size_t>(e.name_length))) {
        visitor.entry_unreadable(parent.depth, parent.indent);
        continue;
      }
      name.resize(3 * static_cast<std::size_t>(e.name_length));
      name.resize(bytes::utf16_to_utf8(name_string + 2, e.name_length, bytes::Surrogates::each_unit, name.data(),
                                       name.size()));
      e.label.name = name;
    }
    const std::uint8_t* target = advance(resource_base, e.OffsetToData & ~high_bit);
    if (!e.subdirectory) {
      if (!is_readable(target, data_entry_size)) {
        visitor.entry_unreadable(parent.depth, parent.indent);
        continue;
      }
      using E = IMAGE_RESOURCE_DATA_ENTRY;
      e.data = {load_field(target, &E::OffsetToData), load_field(target, &E::Size), load_field(target, &E::CodePage),
                load_field(target, &E::Reserved)};
    }
    visitor.entry(e);
    if (!e.subdirectory) continue;
    if (path.holds(target)) {
      visitor.loop();
    } else if (is_readable(target, directory_size)) {
      visitor.directory(directory_record(target, static_cast<std::uint32_t>(path.depth())));
      path.push(Frame{target, 0, entry_count(target), parent.indent + 4, false, parent.depth + 1}, e.label);
    } else {
      visitor.directory_unreadable();
    }
  }
}

}  // namespace resource_detail
