// SPDX-License-Identifier: MIT
// The export directory, read two ways: walked slot by slot for the reports
// (walk_exports hands the records of export_records.h to a visitor), and
// looked up by ordinal or by name for a caller that resolves imports
// (ExportTable).
#pragma once

#include <cstdint>
#include <string_view>

#include "export_records.h"
#include "image_view.h"
#include "memory_mark.h"

// The export directory's data directory entry: VirtualAddress and Size.
// An address inside it is a forwarder to the loader.
struct ExportExtent {
  std::uint32_t rva;
  std::uint32_t size;
  bool holds(std::uint32_t address) const {
    return rva <= address && std::uint64_t{address} < std::uint64_t{rva} + size;
  }
};

// The export directory at `directory`, which `region` holds. The walk reads
// the directory (a failure when it is not wholly in the view), the module's
// name, the address table slot by slot and, with a name table, the names of
// each used slot in the order of their index. Its work counts against the
// report's budget.
//
// The names of a slot are found through an index of the ordinal table. When
// memory for the index runs short, the walk finds them by scans of the table
// in windows of slots, with as much memory as it can get; only when those
// scans would take more than half of the work the budget has left does it
// end with visitor.out_of_memory() and note it (memory_mark.h).
void walk_exports(const Region& region, const std::uint8_t* directory, ExportExtent extent, ExportVisitor& visitor);


// Lookups in an export directory, as the loader makes them: by ordinal (the
// slot Base less), or by name through a binary search of the name pointer
// table (which the format keeps sorted by the bytes of the names), the name
// at `hint` tried first. A found slot whose address lies in the directory's
// extent is a forwarder, and its text is read. Nothing is allocated; each
// text read counts as work of the report's budget.
struct ExportMatch {
  std::uint32_t slot;
  std::uint32_t ordinal;            // Base + slot
  std::uint32_t address;            // the slot's RVA
  bool forwarder;                   // address lies in the extent
  std::string_view forwarder_text;  // "MODULE.Name" or "MODULE.#123", with `forwarder`
};

enum class ExportLookup {
  found,
  not_found,   // no such ordinal or name, or its slot is 0
  unreadable,  // a table, name or forwarder text the lookup needed leaves the view
};

class ExportTable {
 public:
  // False (and every lookup unreadable) when the directory or the module's
  // name is not in the view.
  bool open(const Region& region, const std::uint8_t* directory, ExportExtent extent);

  std::string_view module() const { return module_; }
  std::uint32_t base() const { return base_; }

  ExportLookup by_ordinal(std::uint32_t ordinal, ExportMatch& match) const;
  ExportLookup by_name(std::string_view name, ExportMatch& match, std::uint32_t hint = UINT32_MAX) const;

 private:
  ExportLookup slot_target(std::uint32_t slot, ExportMatch& match) const;
  // The name at index n of the name pointer table, or false.
  bool name_at(std::uint32_t n, std::string_view& text) const;

  Region region_{};
  ExportExtent extent_{};
  bool open_ = false;
  std::string_view module_;
  std::uint32_t base_ = 0, functions_ = 0, names_ = 0;
  const std::uint8_t* function_table_ = nullptr;
  const std::uint8_t* name_table_ = nullptr;
  const std::uint8_t* ordinal_table_ = nullptr;
};
