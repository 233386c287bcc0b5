// SPDX-License-Identifier: MIT
// The printers of the export directory: the text report and the JSON
// object's members, both visitors of the export walk.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>

#include "export_records.h"
#include "json_writer.h"
#include "line.h"

// The text that ends an export report whose names memory ran short for.
inline constexpr const char* export_memory_text = "      !! not enough memory to find the export names !!";

// The text: a few lines about the module, then one line for each used slot,
// "      %4u " of the ordinal; then, with a name table, "%4u %-30s" of each
// name's position and text, the later ones on lines of their own; then the
// address ("%6x") or the forwarder text.
class ExportTextPrinter final : public ExportVisitor {
 public:
  void directory(const ExportDirectoryRecord& record) override;
  void slot(const ExportSlotRecord& record) override;
  void name_next() override;
  void name(const ExportNameRecord& record) override;
  void names_end() override;
  void target(const ExportTargetRecord& record) override;
  void unused(std::uint32_t count) override;
  void failure() override;
  void out_of_memory() override;

 private:
  void end_open_line();
  std::optional<Line> line_;  // the line of the slot being written
  std::uint32_t matched_ = 0;
};

// The JSON: the directory's fields, the module's name, and "slots": each
// used slot with its ordinal, its names ("names", with a name table) and its
// address or forwarder; "unused_slots" at the end. Written into the object
// that is open.
class ExportJsonPrinter final : public ExportVisitor {
 public:
  explicit ExportJsonPrinter(JsonWriter& json) : json_(json), depth_(json.depth()) {}
  void directory(const ExportDirectoryRecord& record) override;
  void slot(const ExportSlotRecord& record) override;
  void name_next() override {}
  void name(const ExportNameRecord& record) override;
  void names_end() override;
  void target(const ExportTargetRecord& record) override;
  void unused(std::uint32_t count) override;
  void failure() override;
  void out_of_memory() override;

 private:
  void end_with(const char* text);
  JsonWriter& json_;
  std::size_t depth_;  // of the object the members go into
};
