// SPDX-License-Identifier: MIT
// The records of the import walks (import_walk.h): what one module of the
// import table or of the delay-load import table holds, and what one of its
// functions holds. Plain values, and texts already measured against the
// view, so that a printer formats them without reading the image.
#pragma once

#include <cstdint>

#include "file_text.h"

// How a module of the import table is bound, as its TimeDateStamp says:
// 0 not bound, 0xFFFFFFFF bound in the new style (the bound import
// directory has the stamps), any other value bound in the old style to that
// time.
enum class ImportBinding { unbound, old_style, new_style };

// One IMAGE_IMPORT_DESCRIPTOR and its module name.
struct ImportModuleRecord {
  std::uint32_t OriginalFirstThunk, TimeDateStamp, ForwarderChain, Name, FirstThunk;
  FileText module;
  ImportBinding binding;          // as the stamp says
  bool names_from_address_table;  // OriginalFirstThunk is 0
};

// One IMAGE_DELAYLOAD_DESCRIPTOR, its fields as stored, and its module name.
struct DelayModuleRecord {
  std::uint32_t Attributes, DllNameRVA, ModuleHandleRVA, ImportAddressTableRVA, ImportNameTableRVA,
      BoundImportAddressTableRVA, UnloadInformationTableRVA, TimeDateStamp;
  FileText module;
  bool holds_rvas;  // Attributes has the RVA bit; else the addresses may be VAs
  // The RVAs that the walk used: the name's and that of the table it listed
  // the functions from (the name table, or the address table without one).
  std::uint32_t name_rva, table_rva;
  // The RVA of the address table, where each function's thunk is.
  std::uint32_t address_table_rva;
};

// What the last column of a function of a bound module shows.
enum class BoundColumn {
  none,        // the module is not bound, or the walk does not read bindings
  forward,     // a forwarded import of a module bound in the old style
  address,     // the address that the address-table entry was bound to
  unreadable,  // the address-table entry is not in the view (the walk then ends)
};

// One function of a module, from its name-table entry (or its address-table
// entry when the name table is missing).
struct ImportFunctionRecord {
  std::uint64_t entry;   // the entry as stored (32 or 64 bits by the layout)
  std::uint32_t index;   // its position in the table, from 0
  std::uint32_t thunk_rva;  // the RVA of its address-table entry (the IAT slot)
  bool by_ordinal;       // the layout's ordinal flag is set
  std::uint16_t ordinal;  // the entry's low 16 bits
  // By name: the IMAGE_IMPORT_BY_NAME record's hint and name. The name is
  // read as ImportWalkOptions says: at most the 50 bytes that the text shows
  // (name_ends is then true), or whole, when name_ends is false if the view
  // ends before the name's zero byte does (the name is then what the view
  // holds).
  std::uint16_t hint;
  FileText name;
  bool name_ends;
  BoundColumn column;
  std::uint64_t bound_address;  // with column address
};
