// SPDX-License-Identifier: MIT
// The printers of the export directory: the text report and the JSON
// object's members, both visitors of the export walk.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <optional>

#include "export_records.h"
#include "format.h"
#include "json_writer.h"
#include "line.h"

// The text that ends an export report whose names memory ran short for.
inline constexpr const char* export_memory_text = "      !! not enough memory to find the export names !!";

// The hot members of both printers are defined here, so that the walk's
// instance for each of them (export_walk_impl.h) inlines them (those that
// the compiler would otherwise leave apart are marked always_inline).

// The text: a few lines about the module, then one line for each used slot,
// "      %4u " of the ordinal; then, with a name table, "%4u %-30s" of each
// name's position and text, the later ones on lines of their own; then the
// address ("%6x") or the forwarder text.
class ExportTextPrinter final : public ExportVisitor {
 public:
  void directory(const ExportDirectoryRecord& record) override;
  void slot(const ExportSlotRecord& record) override {
    line_.emplace();
    char* p = line_->room_for(6 + fmt::fixed_block + 1);
    std::memset(p, ' ', 6);
    p = fmt::put_unsigned_fixed(p + 6, record.ordinal, 4);
    *p++ = ' ';
    line_->taken(p);
    matched_ = 0;
  }
  // The later names of a slot stand on lines of their own (the separator
  // comes before the name is read).
  void name_next() override {
    if (matched_ != 0) line_->put("\n           ");
  }
  void name(const ExportNameRecord& record) override {
    const std::size_t length = record.text.size();
    if (length <= fmt::text_block && !terminal_) {
      // The usual name, in one piece: "%4u " and the text padded to the column.
      char* p = line_->room_for(10 + 1 + fmt::text_block);
      p = fmt::put_unsigned_fixed(p, record.index, 4);
      *p++ = ' ';
      line_->taken(fmt::put_left_short(p, record.text.data(), length, name_width));
    } else {
      long_name(record);
    }
    ++matched_;
  }
  [[gnu::always_inline]] void names_end() override {
    if (matched_ == 0) {
      line_->blanks(4).put(' ').padded("(nameless)", name_width);
    } else if (matched_ >= 2) {
      line_->put("\n            ");
    }
    line_->put(' ');
  }
  void target(const ExportTargetRecord& record) override {
    if (record.forwarder) {
      line_->file_text(record.forwarder_text.data(), record.forwarder_text.size()).end();
    } else {
      char* p = fmt::put_hex_fixed(line_->room_for(fmt::fixed_block + 1), record.address, 6);
      *p++ = '\n';
      line_->taken(p);
      line_->done();
    }
    line_.reset();
  }
  void unused(std::uint32_t count) override;
  void failure() override;
  void out_of_memory() override;

 private:
  static constexpr std::size_t name_width = 30;  // the name column: "%-30s"
  void end_open_line();
  void long_name(const ExportNameRecord& record);  // or one on a terminal
  std::optional<Line> line_;  // the line of the slot being written
  std::uint32_t matched_ = 0;
  // On a terminal the names' control characters are shown as '?' (output.h).
  bool terminal_ = out_on_terminal();
};

// The JSON: the directory's fields, the module's name, and "slots": each
// used slot with its ordinal, its names ("names", with a name table) and its
// address or forwarder; "unused_slots" at the end. Written into the object
// that is open.
class ExportJsonPrinter final : public ExportVisitor {
 public:
  explicit ExportJsonPrinter(JsonWriter& json) : json_(json), depth_(json.depth()) {}
  void directory(const ExportDirectoryRecord& record) override;
  // Inside "slots", at depth_ + 1, each slot's object is at depth_ + 2 and
  // its list of names at depth_ + 3.
  void slot(const ExportSlotRecord& record) override {
    json_.begin_object();
    bool comma;
    char* out = json_.members_room(40, comma);
    out = put_literal(out, "\"Ordinal\":");
    out = json_detail::put_decimal32_wide(out, record.ordinal);
    out = put_literal(out, ",\"slot\":");
    json_.members_taken(json_detail::put_decimal32_wide(out, record.slot));
  }
  void name_next() override {}
  [[gnu::always_inline]] void name(const ExportNameRecord& record) override {
    if (json_.depth() == depth_ + 2) json_.key("names").begin_array();
    // The usual name, as one element: {"index":N,"name":"TEXT"}.
    const std::size_t length = record.text.size();
    if (length <= JsonWriter::plain_text_limit) {
      bool comma;
      char* const start = json_.elements_room(1 + 9 + 20 + 9 + length + 16 + 2, comma);
      char* out = start;
      if (comma) *out++ = ',';
      out = put_literal(out, "{\"index\":");
      out = json_detail::put_decimal32_wide(out, record.index);
      out = put_literal(out, ",\"name\":\"");
      if ((out = JsonWriter::plain_text(out, record.text.data(), length))) {
        out[0] = '"';
        out[1] = '}';
        json_.elements_taken(out + 2);
        return;
      }
    }
    name_object(record);
  }
  void names_end() override {
    if (json_.depth() == depth_ + 2) json_.key("names").begin_array();
    json_.end_array();
  }
  void target(const ExportTargetRecord& record) override {
    if (record.forwarder) return forwarder(record);
    bool comma;
    char* out = json_.members_room(1 + 10 + 20, comma);
    if (comma) *out++ = ',';
    out = put_literal(out, "\"address\":");
    json_.members_taken(json_detail::put_decimal32_wide(out, record.address));
    json_.end_object();
  }
  void unused(std::uint32_t count) override;
  void failure() override;
  void out_of_memory() override;

 private:
  void end_with(const char* text);
  void name_object(const ExportNameRecord& record);  // a name that needs escapes or is long
  void forwarder(const ExportTargetRecord& record);
  template <std::size_t N>
  static char* put_literal(char* out, const char (&text)[N]) {
    std::memcpy(out, text, N - 1);
    return out + N - 1;
  }
  JsonWriter& json_;
  std::size_t depth_;  // of the object the members go into
};
