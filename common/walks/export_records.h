// SPDX-License-Identifier: MIT
// The records of the export directory walk, and the visitor that receives
// them. Nothing here reads the image: a record holds values, and its texts
// point at bytes of the view that the walk has already bounded (their
// lengths measured once, the terminating zero left out). A printer includes
// this header, never the view.
#pragma once

#include <cstdint>
#include <string_view>

// IMAGE_EXPORT_DIRECTORY, its fields as stored, and the module's name.
struct ExportDirectoryRecord {
  std::uint32_t Characteristics;
  std::uint32_t TimeDateStamp;
  std::uint16_t MajorVersion;
  std::uint16_t MinorVersion;
  std::uint32_t Name;
  std::uint32_t Base;
  std::uint32_t NumberOfFunctions;
  std::uint32_t NumberOfNames;
  std::uint32_t AddressOfFunctions;
  std::uint32_t AddressOfNames;
  std::uint32_t AddressOfNameOrdinals;
  std::string_view module;  // the text at Name
  bool name_column;         // AddressOfNames is not 0: the slots are listed with their names
};

// A used slot of the export address table (its address is not 0).
struct ExportSlotRecord {
  std::uint32_t slot;     // its index in the table
  std::uint32_t ordinal;  // Base + slot
};

// One name of a slot: entry `index` of the name pointer table (and of the
// ordinal table, which holds the slot) and the text it points at.
struct ExportNameRecord {
  std::uint32_t index;
  std::string_view text;
};

// Where a slot leads. The report takes an address that lies in the region
// holding the directory as a forwarder (its text is read there); the loader
// takes as forwarders only the addresses inside the export directory's own
// extent (its data directory's VirtualAddress to VirtualAddress + Size).
struct ExportTargetRecord {
  std::uint32_t address;
  bool forwarder;               // the report reads a forwarder text
  bool in_export_directory;     // the address lies in the directory's extent
  std::string_view forwarder_text;  // with `forwarder`
};

// What the export walk hands out, in this order: directory(); for each used
// slot, slot(), then (with a name column) for each name name_next() before
// the name is read and name() once it is, names_end(); then target(). At the
// end unused() with the number of slots whose address is 0. failure() ends
// the walk where a read would leave the view; out_of_memory() where the names
// could be found neither with an index nor by the slower scans within the
// report's budget.
class ExportVisitor {
 public:
  virtual void directory(const ExportDirectoryRecord& record) = 0;
  virtual void slot(const ExportSlotRecord& record) = 0;
  virtual void name_next() = 0;
  virtual void name(const ExportNameRecord& record) = 0;
  virtual void names_end() = 0;
  virtual void target(const ExportTargetRecord& record) = 0;
  virtual void unused(std::uint32_t count) = 0;
  virtual void failure() = 0;
  virtual void out_of_memory() = 0;

 protected:
  ~ExportVisitor() = default;
};
