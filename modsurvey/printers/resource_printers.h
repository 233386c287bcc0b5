// SPDX-License-Identifier: MIT
// The printers of the resource tree: the text report and the JSON object's
// members, both visitors of the resource walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json_writer.h"
#include "resource_records.h"

// The text: each directory's header goes on with the line that announced it,
// each entry a line with its label, and a leaf's line its language, size,
// data address and code page.
class ResourceTextPrinter final : public ResourceVisitor {
 public:
  void directory(const ResourceDirectoryRecord& record) override;
  void directory_unreadable() override;
  void entry(const ResourceEntryRecord& record) override;
  void entry_unreadable(std::uint32_t depth, int indent) override;
  void loop() override;
  void out_of_memory() override;
};

// The JSON: "directory", the top-level directory's fields, and "entries",
// the tree as a flat list in the order of the walk, each entry with its
// depth (1 for the entries of the top-level directory), so that no depth of
// a tree nests the JSON deeper; a leaf with its "path", the labels of the
// entries from the top level down to it. Written into the object that is
// open.
class ResourceJsonPrinter final : public ResourceVisitor {
 public:
  explicit ResourceJsonPrinter(JsonWriter& json) : json_(json), depth_(json.depth()) {}
  void directory(const ResourceDirectoryRecord& record) override;
  void directory_unreadable() override;
  void entry(const ResourceEntryRecord& record) override;
  void entry_unreadable(std::uint32_t depth, int indent) override;
  void loop() override;
  void out_of_memory() override;

 private:
  void end_entry_with(const char* text);
  JsonWriter& json_;
  std::size_t depth_;  // of the object the members go into
};

// The English words of a resource type id, or null.
const char* resource_type_name(std::uint16_t id);
