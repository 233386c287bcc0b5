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
#include <vector>

#include "format.h"
#include "reports.h"
#include "output.h"
#include "time_text.h"

namespace {

// IMAGE_EXPORT_DIRECTORY: 40 bytes.
constexpr std::size_t export_directory_size = 40;
constexpr std::uint32_t ed_time_date_stamp = 4;
constexpr std::uint32_t ed_major_version = 8;
constexpr std::uint32_t ed_minor_version = 10;
constexpr std::uint32_t ed_name = 12;
constexpr std::uint32_t ed_base = 16;
constexpr std::uint32_t ed_number_of_functions = 20;
constexpr std::uint32_t ed_number_of_names = 24;
constexpr std::uint32_t ed_address_of_functions = 28;
constexpr std::uint32_t ed_address_of_names = 32;
constexpr std::uint32_t ed_address_of_name_ordinals = 36;

constexpr int name_width = 30;

// Blanks for padding, written with out_write.
constexpr char blanks[] = "                              ";  // name_width of them

// The ordinal table sorted by slot: for each slot below slot_count, the name
// positions n whose ordinal entry holds that slot, in increasing n.
// Entries that name a slot at or above slot_count are left out: no such slot
// is ever listed.
struct NameIndex {
  std::uint32_t slot_count = 0;
  std::vector<std::uint32_t> first;      // slot_count + 1 bounds into positions
  std::vector<std::uint32_t> positions;  // name positions, grouped by slot
  bool complete = true;                  // false when the table ran off the view

  // Sorts the `readable` first entries of the ordinal table.
  void build(const std::uint8_t* ordinals, std::uint32_t readable, std::uint32_t slots) {
    slot_count = slots;
    first.assign(static_cast<std::size_t>(slots) + 1, 0);
    for (std::uint32_t n = 0; n < readable; ++n) {
      const std::uint16_t slot = load_u16(ordinals + 2 * static_cast<std::size_t>(n));
      if (slot < slots) ++first[slot];
    }
    // first[s] becomes the end of slot s's group ...
    std::uint32_t total = 0;
    for (std::uint32_t s = 0; s < slots; ++s) {
      total += first[s];
      first[s] = total;
    }
    first[slots] = total;
    positions.resize(total);
    // ... and, filled from the back, the start of it.
    for (std::uint32_t n = readable; n-- > 0;) {
      const std::uint16_t slot = load_u16(ordinals + 2 * static_cast<std::size_t>(n));
      if (slot < slots) positions[--first[slot]] = n;
    }
  }
};

// Writes a text and pads it with blanks to `width` characters.
void write_padded(const std::uint8_t* text, std::size_t length, std::size_t width) {
  out_file_text(reinterpret_cast<const char*>(text), length);
  while (length < width) {
    const std::size_t pad = std::min(width - length, sizeof blanks - 1);
    out_write(blanks, pad);
    length += pad;
  }
}

// The numbers of the slot lines, which are most of the report, are put
// together by hand (format.h) rather than through printf.

// "%*u" of a number and the blank after it, behind `lead` blanks.
void write_number(std::size_t lead, std::uint32_t value, std::size_t width) {
  char piece[32];
  char* end = fmt::put_unsigned(fmt::put_blanks(piece, lead), value, width);
  *end++ = ' ';
  out_write(piece, static_cast<std::size_t>(end - piece));
}

// "%6x\n" of an address.
void write_address(std::uint32_t address) {
  char piece[16];
  char* end = fmt::put_hex(piece, address, 6);
  *end++ = '\n';
  out_write(piece, static_cast<std::size_t>(end - piece));
}

// The names of a slot are visited in the order of the slots, which can be far
// from the order in which the names are stored: the pointer and the text of
// names a few steps ahead are fetched into the cache early, so that their
// cache misses overlap instead of taking turns. Only positions inside the
// view are fetched.
void prefetch_names(const NameIndex& index, std::size_t k, const std::uint8_t* names, const Region& region) {
  constexpr std::size_t pointer_ahead = 16;
  constexpr std::size_t text_ahead = 8;
  const std::size_t count = index.positions.size();
  if (k + pointer_ahead < count) {
    const std::uint8_t* pointer = advance(names, 4 * static_cast<std::int64_t>(index.positions[k + pointer_ahead]));
    if (is_readable(pointer, 4)) __builtin_prefetch(pointer);
  }
  std::uint32_t name_rva = 0;
  if (k + text_ahead < count &&
      read_u32(advance(names, 4 * static_cast<std::int64_t>(index.positions[k + text_ahead])), name_rva)) {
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

// The export directory is reported once for every region that holds it, and
// a damaged image can have thousands of overlapping sections that all do.
// Slots without an address print nothing, so the work of those reports would
// not follow the output. All export reports of one image therefore share a
// budget of table entries read (slots scanned and ordinal entries indexed):
// many times what the tables of any image can hold, since they lie in the
// view. When it runs out, the report ends with the failure text.
bool take_table_work(std::uint64_t entries) {
  static std::uint64_t generation = 0;
  static std::uint64_t left = 0;
  if (generation != view_generation()) {
    generation = view_generation();
    left = (1u << 20) + 16 * static_cast<std::uint64_t>(view_size());
  }
  if (left < entries) {
    left = 0;
    return false;
  }
  left -= entries;
  return true;
}

void report_export_table(const Region& region, const std::uint8_t* directory) {
  const std::uint32_t name = load_u32(directory + ed_name);
  const std::uint32_t ordinal_base = load_u32(directory + ed_base);
  const std::uint32_t function_count = load_u32(directory + ed_number_of_functions);
  const std::uint32_t name_count = load_u32(directory + ed_number_of_names);
  const std::uint32_t functions_rva = load_u32(directory + ed_address_of_functions);
  const std::uint32_t names_rva = load_u32(directory + ed_address_of_names);
  const std::uint32_t ordinals_rva = load_u32(directory + ed_address_of_name_ordinals);

  const std::uint8_t* module_name = region.at(name);
  std::size_t length = 0;
  if (!view_text(module_name, length)) return report_failure();
  out_text("      module name: \"");
  out_file_text(reinterpret_cast<const char*>(module_name), length);
  out_text("\"\n");
  out_printf("      created (GMT): %s", time_text(load_u32(directory + ed_time_date_stamp)).text);
  out_printf("      version: %d.%d\n", load_u16(directory + ed_major_version),
             load_u16(directory + ed_minor_version));
  out_printf("      %u exported functions, list at %x\n", function_count, functions_rva);
  if (name_count != 0 && names_rva != 0) {
    out_printf("      %u exported names, list at %x\n", name_count, names_rva);
  } else {
    out_line("      (no name table provided)");
  }
  out_printf("      Ordinal base: %u\n", ordinal_base);
  out_printf("      %4s %4s %-30s %6s\n", "Ord.", "Hint", "Name", "RVA");
  out_printf("      %4s %4s %-30s %6s\n", "----", "----", "----", "---");

  const bool name_column = names_rva != 0;
  const std::uint8_t* functions = region.at(functions_rva);
  const std::uint8_t* names = region.at(names_rva);
  NameIndex index;
  bool index_built = false;
  std::uint32_t unused = 0;

  for (std::uint32_t slot = 0; slot < function_count; ++slot) {
    std::uint32_t address = 0;
    if (!take_table_work(1) || !read_u32(advance(functions, 4 * static_cast<std::int64_t>(slot)), address)) {
      return report_failure();
    }
    if (address == 0) {
      ++unused;
      continue;
    }
    write_number(6, ordinal_base + slot, 4);  // "      %4u "

    if (name_column) {
      if (!index_built) {
        // The scan reads the ordinal table first for the first used slot.
        // Ordinal entries hold 16 bits, so no name refers to a slot past 65535.
        const std::uint8_t* ordinals = region.at(ordinals_rva);
        const std::uint32_t readable = static_cast<std::uint32_t>(
            std::min<std::size_t>(name_count, readable_bytes(ordinals) / 2));
        if (!take_table_work(readable)) return report_failure();
        index.build(ordinals, readable, std::min<std::uint32_t>(function_count, 0x10000));
        index.complete = readable == name_count;
        index_built = true;
      }
      std::uint32_t matched = 0;
      if (slot < index.slot_count) {
        for (std::uint32_t k = index.first[slot]; k < index.first[slot + 1]; ++k) {
          const std::uint32_t n = index.positions[k];
          prefetch_names(index, k, names, region);
          if (matched != 0) out_text("\n           ");
          std::uint32_t name_rva = 0;
          if (!read_u32(advance(names, 4 * static_cast<std::int64_t>(n)), name_rva)) return report_failure();
          const std::uint8_t* text = region.at(name_rva);
          if (!view_text(text, length)) return report_failure();
          write_number(0, n, 4);  // "%4u "
          write_padded(text, length, name_width);
          ++matched;
        }
      }
      // The scan of the first used slot ran into the end of the view.
      if (!index.complete) return report_failure();
      if (matched == 0) {
        out_text("     (nameless)                    ");  // "%4s %-30s" of "" and "(nameless)"
      } else if (matched >= 2) {
        out_text("\n            ");
      }
      out_char(' ');
    }

    if (region.holds(address)) {
      const std::uint8_t* forwarder = region.at(address);
      if (!view_text(forwarder, length)) return report_failure();
      out_file_text(reinterpret_cast<const char*>(forwarder), length);
      out_char('\n');
    } else {
      write_address(address);
    }
  }
  if (unused != 0) out_printf("      -- there are %u unused slots --\n", unused);
}

}  // namespace

void report_exports(const Region& region, const std::uint8_t* directory) {
  if (!is_readable(directory, export_directory_size)) return report_failure();
  try {
    report_export_table(region, directory);
  } catch (const std::bad_alloc&) {
    // The index of an ordinal table of a size that this machine cannot hold.
    report_failure();
  }
}
