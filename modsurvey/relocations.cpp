// The base relocation table, block by block and entry by entry, on request.
//
// Each block covers one page: an 8-byte header (the page's RVA and the block's
// size including the header) and 16-bit entries, the type in the top four bits
// and the offset within the page in the low twelve. A block whose page RVA is
// 0 ends the table.
//
// Tables run to millions of entries, so the entry lines are formatted by hand
// into a local buffer: a block is checked whole once, and the entry loop reads
// without further probes.
#include <cstdint>
#include <cstring>
#include <string>

#include "modsurvey.h"
#include "output.h"

namespace {

constexpr std::uint32_t block_header_size = 8;
constexpr std::uint32_t br_virtual_address = 0;
constexpr std::uint32_t br_size_of_block = 4;
constexpr std::uint32_t entry_size = 2;

// The end of an entry line, " (type name)\n", for each of the 16 types.
struct TypeTail {
  const char* text;
  std::size_t length;
};
constexpr TypeTail tail(const char* text) { return {text, std::char_traits<char>::length(text)}; }
// Types 8 to 15 have no name: " (???)\n", escaped so as not to read as trigraphs.
constexpr const char* unnamed = " (?\?\?)\n";
constexpr TypeTail type_tails[16] = {
    tail(" (nop)\n"),         tail(" (fix high)\n"), tail(" (fix low)\n"), tail(" (fix hilo)\n"),
    tail(" (fix highadj)\n"), tail(" (jmpaddr)\n"),  tail(" (section)\n"), tail(" (fix rel32)\n"),
    tail(unnamed),            tail(unnamed),         tail(unnamed),        tail(unnamed),
    tail(unnamed),            tail(unnamed),         tail(unnamed),        tail(unnamed),
};

// "            offset 0x%03x (%s)\n": the offset has 12 bits, so it always
// takes exactly three hexadecimal digits.
constexpr char entry_lead[] = "            offset 0x";
constexpr std::size_t entry_lead_length = sizeof entry_lead - 1;
constexpr std::size_t longest_entry_line = entry_lead_length + 3 + sizeof " (fix highadj)\n" - 1;

void print_entries(const std::uint8_t* entries, std::uint32_t count) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  char chunk[1 << 14];
  std::size_t used = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint16_t entry = load_u16(entries + static_cast<std::size_t>(entry_size) * i);
    if (used > sizeof chunk - longest_entry_line) {
      out_write(chunk, used);
      used = 0;
    }
    char* line = chunk + used;
    std::memcpy(line, entry_lead, entry_lead_length);
    line += entry_lead_length;
    line[0] = hex_digits[(entry >> 8) & 0xF];
    line[1] = hex_digits[(entry >> 4) & 0xF];
    line[2] = hex_digits[entry & 0xF];
    line += 3;
    const TypeTail& type = type_tails[entry >> 12];
    std::memcpy(line, type.text, type.length);
    used = static_cast<std::size_t>(line + type.length - chunk);
  }
  out_write(chunk, used);
}

}  // namespace

void report_relocations(const Region&, const std::uint8_t* table) {
  if (!show_relocations) {
    out_line("    (relocations skipped)");
    return;
  }
  const std::uint8_t* block = table;
  for (;;) {
    // The header is checked whole, also that of the block that ends the table.
    if (!is_readable(block, block_header_size)) {
      report_failure();
      return;
    }
    const std::uint32_t page = load_u32(block + br_virtual_address);
    if (page == 0) return;
    const std::uint32_t size_of_block = load_u32(block + br_size_of_block);
    // A block shorter than its own header has no entry count.
    if (size_of_block < block_header_size) {
      report_failure();
      return;
    }
    const std::uint32_t count = (size_of_block - block_header_size) / entry_size;
    const std::uint8_t* entries = advance(block, block_header_size);
    const std::size_t entries_length = static_cast<std::size_t>(entry_size) * count;
    // The whole block is checked before its line is printed.
    if (count != 0 && !is_readable(entries, entries_length)) {
      report_failure();
      return;
    }
    out_printf("\n        %u relocations starting at 0x%04x\n", count, page);
    print_entries(entries, count);
    // The next block follows the last whole entry: one byte before the end of
    // a block whose size is odd.
    block = advance(entries, static_cast<std::int64_t>(entries_length));
  }
}
