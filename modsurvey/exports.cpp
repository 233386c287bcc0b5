// SPDX-License-Identifier: MIT
// The export directory report: a few lines about the exporting module, then
// one line for each used slot of the export address table with its ordinal,
// the names that refer to it (their index in the name pointer table) and its
// address or forwarder text.
//
// The names of a slot are the entries n of the ordinal table that hold the
// slot's index, in increasing n. Rather than scan the whole ordinal table for
// every slot, the report sorts the ordinal table by slot once (a counting
// sort), so the work grows with the table sizes, not with their product. The
// text is the same as that of the scan, also when a table runs off the view:
// what the scan would have printed before it met the unreadable entry is
// printed, then the failure text ends the report.
#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "json_report.h"
#include "line.h"
#include "reports.h"
#include "output.h"
#include "time_text.h"

namespace {

// The name column of a slot line: "%-30s".
constexpr std::size_t name_width = 30;

// The names of each slot: the positions n of the ordinal table whose entry
// holds the slot, in increasing n (entries that name a slot at or above the
// slot count are left out: no such slot is ever listed). They are found by a
// counting sort over the readable part of the ordinal table, one window of
// slots at a time: a window takes as many consecutive slots as have no more
// than window_limit names between them, so the index never takes more memory
// than that, however many names the table claims; a slot that has more names
// by itself is taken in parts of window_limit names. An ordinary table fits
// one window. Every entry read counts as work of the report's budget.
class NameIndex {
 public:
  static constexpr std::uint32_t window_limit = 1u << 22;

  // Counts, per slot below `slots`, the names among the `readable` first
  // entries of the ordinal table.
  void count(const std::uint8_t* ordinals, std::uint32_t readable, std::uint32_t slots) {
    ordinals_ = ordinals;
    readable_ = readable;
    slots_ = slots;
    out_work(readable);
    counts_.assign(static_cast<std::size_t>(slots) + 1, 0);
    for (std::uint32_t n = 0; n < readable; ++n) {
      const std::uint16_t slot = entry(n);
      if (slot < slots) ++counts_[slot];
    }
  }

  bool has_names(std::uint32_t slot) const { return slot < slots_ && counts_[slot] != 0; }

  // Makes the first names of `slot` (which has names) the current ones.
  void select(std::uint32_t slot) {
    if (!(lo_ <= slot && slot < hi_ && whole_)) build(slot, 0);
  }
  // The names of `slot` in this window, as indexes into positions().
  std::uint32_t begin(std::uint32_t slot) const { return first_[slot - lo_]; }
  std::uint32_t end(std::uint32_t slot) const { return first_[slot - lo_ + 1]; }
  const std::vector<std::uint32_t>& positions() const { return positions_; }
  // A slot taken in parts: whether names of it follow the current part, and
  // the next part.
  bool more() const { return !whole_ && resume_ < readable_; }
  void next_part(std::uint32_t slot) { build(slot, resume_); }

 private:
  std::uint16_t entry(std::uint32_t n) const { return load_u16(ordinals_ + 2 * static_cast<std::size_t>(n)); }

  // The window that begins with `slot`, or the part of that slot's names
  // that begins at entry `from`.
  void build(std::uint32_t slot, std::uint32_t from) {
    lo_ = slot;
    hi_ = slot + 1;
    std::uint64_t total = counts_[slot];
    whole_ = from == 0 && total <= window_limit;
    out_work(readable_ - from);
    if (whole_) {
      while (hi_ < slots_ && total + counts_[hi_] <= window_limit) total += counts_[hi_++];
      // first_[s - lo_] becomes the end of slot s's group and, as the group
      // is filled from its back with decreasing n, its start.
      const std::uint32_t width = hi_ - lo_;
      first_.resize(static_cast<std::size_t>(width) + 1);
      std::uint32_t sum = 0;
      for (std::uint32_t k = 0; k < width; ++k) {
        sum += counts_[lo_ + k];
        first_[k] = sum;
      }
      first_[width] = sum;
      positions_.resize(sum);
      for (std::uint32_t n = readable_; n-- > 0;) {
        const std::uint32_t k = static_cast<std::uint32_t>(entry(n)) - lo_;  // wraps below lo_
        if (k < width) positions_[--first_[k]] = n;
      }
      resume_ = readable_;
      return;
    }
    positions_.clear();
    std::uint32_t n = from;
    for (; n < readable_ && positions_.size() < window_limit; ++n) {
      if (entry(n) == slot) positions_.push_back(n);
    }
    resume_ = n;
    first_.assign({0, static_cast<std::uint32_t>(positions_.size())});
  }

  const std::uint8_t* ordinals_ = nullptr;
  std::uint32_t readable_ = 0;
  std::uint32_t slots_ = 0;
  std::vector<std::uint32_t> counts_;     // names per slot
  std::uint32_t lo_ = 0, hi_ = 0;         // the slots of the current window
  bool whole_ = false;                    // the window holds all names of its slots
  std::uint32_t resume_ = 0;              // where the next part of a slot begins
  std::vector<std::uint32_t> first_;      // hi_ - lo_ + 1 bounds into positions_
  std::vector<std::uint32_t> positions_;  // name positions, grouped by slot
};

// The names of a slot are visited in the order of the slots, which can be far
// from the order in which the names are stored: the pointer and the text of
// names a few steps ahead are fetched into the cache early, so that their
// cache misses overlap instead of taking turns. Only positions inside the
// view are fetched.
void prefetch_names(const NameIndex& index, std::size_t k, const std::uint8_t* names, const Region& region) {
  constexpr std::size_t pointer_ahead = 16;
  constexpr std::size_t text_ahead = 8;
  const std::vector<std::uint32_t>& positions = index.positions();
  const std::size_t count = positions.size();
  if (k + pointer_ahead < count) {
    const std::uint8_t* pointer = advance(names, 4 * static_cast<std::int64_t>(positions[k + pointer_ahead]));
    if (is_readable(pointer, 4)) __builtin_prefetch(pointer);
  }
  std::uint32_t name_rva = 0;
  if (k + text_ahead < count &&
      read_u32(advance(names, 4 * static_cast<std::int64_t>(positions[k + text_ahead])), name_rva)) {
    const std::uint8_t* text = region.at(name_rva);
    if (is_readable(text, 1)) __builtin_prefetch(text);
  }
}

// The zero-terminated text at p, or false when it runs off the view.
bool view_text(const std::uint8_t* p, std::size_t& length) {
  const std::ptrdiff_t n = text_length(p);
  if (n < 0) return false;
  length = static_cast<std::size_t>(n);
  return true;
}

// The export directory at `directory` (probed whole): printer.header(), then
// for each used slot printer.slot(), printer.slot_name() for each of its
// names (with a name table), then printer.slot_address() or
// printer.slot_forwarder(); printer.unused() at the end. printer.failure()
// ends the walk where a read would leave the view.
template <class Printer>
void walk_exports(const Region& region, const std::uint8_t* directory, Printer& printer) {
  using D = IMAGE_EXPORT_DIRECTORY;
  const std::uint32_t name = load_field(directory, &D::Name);
  const std::uint32_t ordinal_base = load_field(directory, &D::Base);
  const std::uint32_t function_count = load_field(directory, &D::NumberOfFunctions);
  const std::uint32_t name_count = load_field(directory, &D::NumberOfNames);
  const std::uint32_t functions_rva = load_field(directory, &D::AddressOfFunctions);
  const std::uint32_t names_rva = load_field(directory, &D::AddressOfNames);
  const std::uint32_t ordinals_rva = load_field(directory, &D::AddressOfNameOrdinals);

  const std::uint8_t* module_name = region.at(name);
  std::size_t length = 0;
  if (!view_text(module_name, length)) return printer.failure();
  const bool name_column = names_rva != 0;
  printer.header(directory, reinterpret_cast<const char*>(module_name), length, name_column);

  const std::uint8_t* functions = region.at(functions_rva);
  const std::uint8_t* names = region.at(names_rva);
  NameIndex index;
  bool index_built = false;
  bool index_complete = true;  // false when the ordinal table runs off the view
  std::uint32_t unused = 0;

  // Slots without an address print nothing, but the report is made once for
  // every region that holds the directory: each slot counts as work.
  constexpr std::uint32_t slots_a_charge = 4096;
  for (std::uint32_t slot = 0; slot < function_count; ++slot) {
    if (slot % slots_a_charge == 0) out_work(std::min(slots_a_charge, function_count - slot));
    std::uint32_t address = 0;
    if (!read_u32(advance(functions, 4 * static_cast<std::int64_t>(slot)), address)) return printer.failure();
    if (address == 0) {
      ++unused;
      continue;
    }
    if (name_column && !index_built) {
      // The scan reads the ordinal table first for the first used slot.
      // Ordinal entries hold 16 bits, so no name refers to a slot past 65535.
      const std::uint8_t* ordinals = region.at(ordinals_rva);
      const std::uint32_t readable = static_cast<std::uint32_t>(
          std::min<std::size_t>(name_count, readable_bytes(ordinals) / 2));
      index.count(ordinals, readable, std::min<std::uint32_t>(function_count, 0x10000));
      index_complete = readable == name_count;
      index_built = true;
    }
    const bool has_names = name_column && index.has_names(slot);
    if (has_names) index.select(slot);

    printer.slot(slot, ordinal_base + slot);
    if (name_column) {
      while (has_names) {
        for (std::uint32_t k = index.begin(slot); k < index.end(slot); ++k) {
          const std::uint32_t n = index.positions()[k];
          prefetch_names(index, k, names, region);
          printer.slot_name_next();
          std::uint32_t name_rva = 0;
          const std::uint8_t* text = nullptr;
          if (!read_u32(advance(names, 4 * static_cast<std::int64_t>(n)), name_rva) ||
              !view_text(text = region.at(name_rva), length)) {
            return printer.failure();
          }
          printer.slot_name(n, reinterpret_cast<const char*>(text), length);
        }
        if (!index.more()) break;
        index.next_part(slot);  // writes nothing: the line goes on
      }
      // The scan of the first used slot ran into the end of the view.
      if (!index_complete) return printer.failure();
      printer.slot_names_end();
    }

    if (region.holds(address)) {
      const std::uint8_t* forwarder = region.at(address);
      if (!view_text(forwarder, length)) return printer.failure();
      printer.slot_forwarder(address, reinterpret_cast<const char*>(forwarder), length);
    } else {
      printer.slot_address(address);
    }
  }
  printer.unused(unused);
}

// The text: a few lines about the module, then one line for each used slot,
// "      %4u " of the ordinal; then, with a name table, "%4u %-30s" of each
// name's position and text, the later ones on lines of their own; then the
// address ("%6x") or the forwarder text.
struct ExportText {
  std::optional<Line> line;  // the line of the slot being written
  std::uint32_t matched = 0;

  void header(const std::uint8_t* directory, const char* module, std::size_t length, bool) {
    using D = IMAGE_EXPORT_DIRECTORY;
    const std::uint32_t name_count = load_field(directory, &D::NumberOfNames);
    const std::uint32_t names_rva = load_field(directory, &D::AddressOfNames);
    out_text("      module name: \"");
    out_file_text(module, length);
    out_text("\"\n");
    out_printf("      created (GMT): %s", time_text(load_field(directory, &D::TimeDateStamp)).text);
    out_printf("      version: %d.%d\n", load_field(directory, &D::MajorVersion), load_field(directory, &D::MinorVersion));
    out_printf("      %u exported functions, list at %x\n", load_field(directory, &D::NumberOfFunctions),
               load_field(directory, &D::AddressOfFunctions));
    if (name_count != 0 && names_rva != 0) {
      out_printf("      %u exported names, list at %x\n", name_count, names_rva);
    } else {
      out_line("      (no name table provided)");
    }
    out_printf("      Ordinal base: %u\n", load_field(directory, &D::Base));
    out_printf("      %4s %4s %-30s %6s\n", "Ord.", "Hint", "Name", "RVA");
    out_printf("      %4s %4s %-30s %6s\n", "----", "----", "----", "---");
  }

  void slot(std::uint32_t, std::uint32_t ordinal) {
    line.emplace();
    line->blanks(6).dec(ordinal, 4).put(' ');
    matched = 0;
  }
  // The later names of a slot stand on lines of their own (the separator
  // comes before the name is read).
  void slot_name_next() {
    if (matched != 0) line->put("\n           ");
  }
  void slot_name(std::uint32_t n, const char* text, std::size_t length) {
    line->dec(n, 4).put(' ').padded_file_text(text, length, name_width);
    ++matched;
  }
  void slot_names_end() {
    if (matched == 0) {
      line->blanks(4).put(' ').padded("(nameless)", name_width);
    } else if (matched >= 2) {
      line->put("\n            ");
    }
    line->put(' ');
  }
  void slot_forwarder(std::uint32_t, const char* text, std::size_t length) {
    line->file_text(text, length).end();
    line.reset();
  }
  void slot_address(std::uint32_t address) {
    line->hex(address, 6).end();
    line.reset();
  }
  void unused(std::uint32_t count) {
    if (count != 0) out_printf("      -- there are %u unused slots --\n", count);
  }
  void failure() {
    if (line) {
      line->done();
      line.reset();
    }
    report_failure();
  }
};

// The JSON: the directory's fields, the module's name, and "slots": each
// used slot with its ordinal, its names ("names", with a name table) and its
// address or forwarder; "unused_slots" at the end.
struct ExportJson {
  JsonWriter& json;
  bool in_slots = false, in_slot = false, in_names = false;

  void header(const std::uint8_t* directory, const char* module, std::size_t length, bool name_column) {
    using D = IMAGE_EXPORT_DIRECTORY;
    json.file_text_member("module", module, length);
    json.member("Characteristics", load_field(directory, &D::Characteristics));
    json_time_stamp(json, "TimeDateStamp", "time_date_stamp_utc", load_field(directory, &D::TimeDateStamp));
    json.member("MajorVersion", load_field(directory, &D::MajorVersion));
    json.member("MinorVersion", load_field(directory, &D::MinorVersion));
    json.member("Name", load_field(directory, &D::Name));
    json.member("Base", load_field(directory, &D::Base));
    json.member("NumberOfFunctions", load_field(directory, &D::NumberOfFunctions));
    json.member("NumberOfNames", load_field(directory, &D::NumberOfNames));
    json.member("AddressOfFunctions", load_field(directory, &D::AddressOfFunctions));
    json.member("AddressOfNames", load_field(directory, &D::AddressOfNames));
    json.member("AddressOfNameOrdinals", load_field(directory, &D::AddressOfNameOrdinals));
    json.key("name_table").boolean(name_column);
    json.key("slots").begin_array();
    in_slots = true;
  }
  void slot(std::uint32_t slot, std::uint32_t ordinal) {
    json.begin_object().member("Ordinal", ordinal).member("slot", slot);
    in_slot = true;
  }
  void slot_name_next() {}
  void slot_name(std::uint32_t n, const char* text, std::size_t length) {
    if (!in_names) {
      json.key("names").begin_array();
      in_names = true;
    }
    json.begin_object().member("index", n).file_text_member("Name", text, length).end_object();
  }
  void slot_names_end() {
    if (!in_names) json.key("names").begin_array();
    json.end_array();
    in_names = false;
  }
  void slot_forwarder(std::uint32_t address, const char* text, std::size_t length) {
    json.member("address", address).file_text_member("forwarder", text, length).end_object();
    in_slot = false;
  }
  void slot_address(std::uint32_t address) {
    json.member("address", address).end_object();
    in_slot = false;
  }
  void unused(std::uint32_t count) {
    json.end_array().member("unused_slots", count);
    in_slots = false;
  }
  // The error element ends the list of slots; a slot that was being written
  // ends with what it had.
  void failure() {
    if (in_names) json.end_array();
    if (in_slot) json.end_object();
    in_names = in_slot = false;
    if (in_slots) {
      json_error_element(json, data_inaccessible);
      json.end_array();
      in_slots = false;
    } else {
      json.member_text("error", failure_text(data_inaccessible));
    }
  }
};

}  // namespace

void report_exports(const Region& region, const std::uint8_t* directory) {
  if (!is_readable(directory, sizeof(IMAGE_EXPORT_DIRECTORY))) return report_failure();
  ExportText text;
  try {
    walk_exports(region, directory, text);
  } catch (const std::bad_alloc&) {
    // The index of an ordinal table of a size that this machine cannot hold.
    text.failure();
  }
}

void json_exports(JsonWriter& json, const Region& region, const std::uint8_t* directory) {
  json.key("exports").begin_object();
  ExportJson printer{json};
  if (!is_readable(directory, sizeof(IMAGE_EXPORT_DIRECTORY))) {
    printer.failure();
  } else {
    try {
      walk_exports(region, directory, printer);
    } catch (const std::bad_alloc&) {
      printer.failure();
    }
  }
  json.end_object();
}
