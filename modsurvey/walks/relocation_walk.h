// SPDX-License-Identifier: MIT
// The walk of the base relocation table, block by block.
//
// Each block covers one page: an 8-byte header (the page's RVA and the block's
// size including the header) and 16-bit entries. A block whose page RVA is 0
// ends the table. Tables run to millions of entries, so a block is checked
// whole once and handed to the printer with its entries as one record; the
// printer reads them without further probes.
//
// The printer has these members:
//   void block(const RelocationBlockRecord&)
//   void failure()
#pragma once

#include <cstdint>

#include "image_view.h"
#include "pe_format.h"
#include "relocation_records.h"

// The blocks from `table` up to the one whose page is 0, each checked whole
// (header and entries) before printer.block(); the walk ends at
// printer.failure() when a block runs off the view or is shorter than its
// header. Returns true when it reached the end of the table.
template <class Printer>
bool walk_relocations(const std::uint8_t* table, Printer& printer) {
  constexpr std::uint32_t header_size = sizeof(IMAGE_BASE_RELOCATION);
  constexpr std::uint32_t entry_size = 2;
  const std::uint8_t* block = table;
  for (;;) {
    // The header is checked whole, also that of the block that ends the table.
    if (!is_readable(block, header_size)) {
      printer.failure();
      return false;
    }
    RelocationBlockRecord r{};
    r.VirtualAddress = load_field(block, &IMAGE_BASE_RELOCATION::VirtualAddress);
    if (r.VirtualAddress == 0) return true;
    r.SizeOfBlock = load_field(block, &IMAGE_BASE_RELOCATION::SizeOfBlock);
    // A block shorter than its own header has no entry count.
    if (r.SizeOfBlock < header_size) {
      printer.failure();
      return false;
    }
    r.entries.count = (r.SizeOfBlock - header_size) / entry_size;
    r.entries.bytes = advance(block, header_size);
    const std::size_t entries_length = static_cast<std::size_t>(entry_size) * r.entries.count;
    if (r.entries.count != 0 && !is_readable(r.entries.bytes, entries_length)) {
      printer.failure();
      return false;
    }
    printer.block(r);
    // The next block follows the last whole entry: one byte before the end of
    // a block whose size is odd.
    block = advance(r.entries.bytes, static_cast<std::int64_t>(entries_length));
  }
}
