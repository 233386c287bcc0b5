// The base relocation table, block by block and entry by entry, on request.
//
// Each block covers one page: an 8-byte header (the page's RVA and the block's
// size including the header) and 16-bit entries, the type in the top four bits
// and the offset within the page in the low twelve. A block whose page RVA is
// 0 ends the table.
#include <cstdint>

#include "modsurvey.h"
#include "output.h"

namespace {

constexpr std::uint32_t block_header_size = 8;
constexpr std::uint32_t br_virtual_address = 0;
constexpr std::uint32_t br_size_of_block = 4;

constexpr const char* relocation_type_names[16] = {
    "nop",     "fix high", "fix low",   "fix hilo", "fix highadj", "jmpaddr", "section", "fix rel32",
    "???",     "???",      "???",       "???",      "???",         "???",     "???",     "???",
};

}  // namespace

void report_relocations(const Region&, const std::uint8_t* table) {
  if (!show_relocations) {
    out_line("    (relocations skipped)");
    return;
  }
  const std::uint8_t* block = table;
  for (;;) {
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
    const std::uint32_t count = (size_of_block - block_header_size) / 2;
    const std::uint8_t* entries = advance(block, block_header_size);
    // The whole block is checked before its line is printed.
    if (count != 0 && !is_readable(entries, 2 * static_cast<std::size_t>(count))) {
      report_failure();
      return;
    }
    out_printf("\n        %u relocations starting at 0x%04x\n", count, page);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint16_t entry = load_u16(entries + 2 * static_cast<std::size_t>(i));
      out_printf("            offset 0x%03x (%s)\n", entry & 0x0FFF, relocation_type_names[entry >> 12]);
    }
    // The next block follows the last whole entry: one byte before the end of
    // a block whose size is odd.
    block = advance(entries, 2 * static_cast<std::int64_t>(count));
  }
}
