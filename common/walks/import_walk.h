// SPDX-License-Identifier: MIT
// The walks of the import table and of the delay-load import table, shared
// by modsurvey's import report (text and JSON) and dllneeds' listing. They
// read the image; their printers receive records (import_records.h) and
// never read it.
//
// The import table is an array of IMAGE_IMPORT_DESCRIPTOR that ends at the
// first descriptor whose Name is 0. Each descriptor names a module and two
// tables of thunks, 4 bytes wide in PE32 and 8 in PE32+: the name table
// (OriginalFirstThunk), which the loader leaves alone, and the address table
// (FirstThunk), which it overwrites with the addresses it resolves. An entry
// with the layout's ordinal flag set imports by the ordinal in its low 16
// bits; any other entry is the RVA of an IMAGE_IMPORT_BY_NAME record, a
// 16-bit hint and the zero-terminated name. A table ends at its first zero
// entry.
//
// Every read goes through the view's checks. The walk ends at
// printer.failure() where a descriptor, a module name, a table entry or a
// hint/name record is not in the view, and says so by returning false.
//
// The printer is a type with these members (the walks call nothing else):
//   void module(const ImportModuleRecord&, const NestedWalk& functions)
//   void module(const DelayModuleRecord&, const NestedWalk& functions)
//   void function(const ImportFunctionRecord&)
//   void failure()
// module() runs `functions` once, which hands the module's functions to
// function(); a failure inside the module comes while `functions` runs. A
// function whose column is BoundColumn::unreadable is followed by failure()
// at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image_view.h"
#include "import_options.h"
#include "import_records.h"
#include "nested_walk.h"
#include "nt_layout.h"
#include "pe_format.h"

namespace import_walk_detail {

inline constexpr std::uint32_t new_style_stamp = 0xFFFFFFFFu;
// The chain value of a module that is not bound in the old style: a table
// inside a 32-bit view never has that many entries, so no index reaches it.
inline constexpr std::uint32_t no_chain = 0xFFFFFFFFu;

// The entry's ordinal or, for an import by name, its hint/name record at
// `record`. False when the record is not readable by the rule of
// ImportWalkOptions::whole_names; the name is measured once.
inline bool read_function(const std::uint8_t* record, const ImportWalkOptions& options, ImportFunctionRecord& f) {
  if (!read_field(record, &IMAGE_IMPORT_BY_NAME::Hint, f.hint)) return false;
  const std::uint8_t* name = advance(record, sizeof(IMAGE_IMPORT_BY_NAME));
  f.name_ends = true;
  std::ptrdiff_t length;
  if (!options.whole_names) {
    length = text_length(name, import_name_limit);
    if (length < 0) return false;
  } else if ((length = text_length(name)) < 0) {
    // No zero byte before the view ends: the name is what the view holds,
    // when that is as much as the text would show.
    const std::size_t held = readable_bytes(name);
    if (held < import_name_limit) return false;
    length = static_cast<std::ptrdiff_t>(held);
    f.name_ends = false;
  }
  f.name = FileText{reinterpret_cast<const char*>(name), static_cast<std::size_t>(length)};
  return true;
}

inline void decode_entry(const NtLayout& layout, ImportFunctionRecord& f) {
  const ImportEntry decoded = decode_import_entry(layout, f.entry);
  f.by_ordinal = decoded.by_ordinal;
  f.ordinal = decoded.ordinal;
}

// Lists the functions of one module from `walked` (the name table, or the
// address table when the name table is missing). `addresses` is the address
// table, read in step only while bound. Returns false after printer.failure().
template <class Printer>
bool walk_functions(const NtLayout& layout, const Region& region, const ImportWalkOptions& options,
                    const std::uint8_t* walked, const std::uint8_t* addresses, std::uint32_t address_table_rva,
                    ImportBinding binding, std::uint32_t chain, Printer& printer) {
  for (std::uint32_t index = 0;; ++index) {
    ImportFunctionRecord f{};
    if (!read_thunk(layout, walked, f.entry)) {
      printer.failure();
      return false;
    }
    if (f.entry == 0) return true;
    f.index = index;
    f.thunk_rva = address_table_rva + index * layout.thunk_size;
    decode_entry(layout, f);
    if (!f.by_ordinal && !read_function(region.at(hint_name_rva(f.entry)), options, f)) {
      printer.failure();
      return false;
    }

    bool chain_unreadable = false;
    if (binding == ImportBinding::unbound) {
      f.column = BoundColumn::none;
    } else if (index == chain) {
      f.column = BoundColumn::forward;
      // Bound in the old style, the address-table entry of a forwarded import
      // holds the index of the next one (in its low 32 bits).
      std::uint64_t next;
      if (read_thunk(layout, addresses, next)) {
        chain = static_cast<std::uint32_t>(next);
      } else {
        chain_unreadable = true;
      }
    } else {
      f.column = read_thunk(layout, addresses, f.bound_address) ? BoundColumn::address : BoundColumn::unreadable;
    }
    printer.function(f);
    if (chain_unreadable || f.column == BoundColumn::unreadable) {
      printer.failure();
      return false;
    }

    walked = advance(walked, layout.thunk_size);
    if (binding != ImportBinding::unbound) addresses = advance(addresses, layout.thunk_size);
  }
}

}  // namespace import_walk_detail

// The import descriptors from `first_descriptor` up to the one whose Name is
// 0, every address translated through `region`: printer.module(record, its
// functions) for each. Returns true when the walk reached the end of the
// table, false after printer.failure().
template <class Printer>
bool walk_imports(const NtLayout& layout, const Region& region, const std::uint8_t* first_descriptor,
                  const ImportWalkOptions& options, Printer& printer) {
  using namespace import_walk_detail;
  for (const std::uint8_t* descriptor = first_descriptor;;
       descriptor = advance(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR))) {
    if (!is_readable(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR))) {
      printer.failure();
      return false;
    }
    ImportModuleRecord m{};
    m.Name = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::Name);
    // A descriptor whose Name is 0 ends the array, whatever its other fields hold.
    if (m.Name == 0) return true;
    m.OriginalFirstThunk = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::OriginalFirstThunk);
    m.TimeDateStamp = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::TimeDateStamp);
    m.ForwarderChain = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::ForwarderChain);
    m.FirstThunk = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::FirstThunk);

    const std::uint8_t* module_name = region.at(m.Name);
    const std::ptrdiff_t module_name_length = text_length(module_name);
    if (module_name_length < 0) {
      printer.failure();
      return false;
    }
    m.module = FileText{reinterpret_cast<const char*>(module_name), static_cast<std::size_t>(module_name_length)};
    m.binding = m.TimeDateStamp == new_style_stamp ? ImportBinding::new_style
                : m.TimeDateStamp != 0             ? ImportBinding::old_style
                                                   : ImportBinding::unbound;
    m.names_from_address_table = m.OriginalFirstThunk == 0;
    const std::uint8_t* addresses = region.at(m.FirstThunk);
    const std::uint8_t* walked = region.at(m.OriginalFirstThunk);
    ImportBinding binding = options.read_bindings ? m.binding : ImportBinding::unbound;
    if (m.names_from_address_table) {
      // Without a name table the names are taken from the address table, which
      // then cannot also show bound addresses.
      binding = ImportBinding::unbound;
      walked = addresses;
    }
    const std::uint32_t chain = binding == ImportBinding::old_style ? m.ForwarderChain : no_chain;
    bool whole = true;
    auto functions = [&] {
      return whole = walk_functions(layout, region, options, walked, addresses, m.FirstThunk, binding, chain, printer);
    };
    printer.module(m, NestedWalk(functions));
    if (!whole) return false;
  }
}

// Where the delay-load walk finds the image: its ImageBase and SizeOfImage,
// which decide whether an address of an old descriptor is a VA.
struct DelayImageExtent {
  std::uint64_t image_base;
  std::uint32_t size_of_image;
};

// The RVA of an address of a delay-load descriptor. With the RVA bit in
// Attributes every address is an RVA. Without it (the old form) an address
// is a VA when it lies inside the image (below SizeOfImage) once ImageBase is
// taken off, and an RVA otherwise: the loader reads them so, and images
// exist whose descriptors mix both. The descriptor's own fields are 32 bits
// wide, so for them ImageBase is taken off modulo 2^32 (a PE32+ image keeps
// only the low half of a VA there); a 64-bit name-table entry is compared
// whole.
inline bool delay_address_is_va(const DelayImageExtent& image, std::uint64_t address) {
  return address >= image.image_base && address - image.image_base < image.size_of_image;
}
inline std::uint32_t delay_rva(bool holds_rvas, const DelayImageExtent& image, std::uint32_t address) {
  const std::uint32_t offset = address - static_cast<std::uint32_t>(image.image_base);
  return !holds_rvas && offset < image.size_of_image ? offset : address;
}

namespace import_walk_detail {

// The functions of one delay-load module, from the table that the record
// names. Returns false after printer.failure().
template <class Printer>
bool walk_delay_functions(const NtLayout& layout, const Region& region, const DelayImageExtent& image,
                          const ImportWalkOptions& options, const DelayModuleRecord& m, Printer& printer) {
  const std::uint8_t* entry_at = region.at(m.table_rva);
  for (std::uint32_t index = 0;; ++index, entry_at = advance(entry_at, layout.thunk_size)) {
    ImportFunctionRecord f{};
    if (!read_thunk(layout, entry_at, f.entry)) {
      printer.failure();
      return false;
    }
    if (f.entry == 0) return true;
    f.index = index;
    f.thunk_rva = m.address_table_rva + index * layout.thunk_size;
    decode_entry(layout, f);
    // An entry of an old descriptor may be the whole VA of its hint/name
    // record.
    if (!f.by_ordinal) {
      const std::uint32_t record = !m.holds_rvas && delay_address_is_va(image, f.entry)
                                       ? static_cast<std::uint32_t>(f.entry - image.image_base)
                                       : hint_name_rva(f.entry);
      if (!read_function(region.at(record), options, f)) {
        printer.failure();
        return false;
      }
    }
    f.column = BoundColumn::none;
    printer.function(f);
  }
}

}  // namespace import_walk_detail

// The delay-load descriptors from `first` up to the one whose DllNameRVA is
// 0, each module's functions from its name table (or from its address table
// when the name table is missing), with the checks of the import table and
// every address translated through `region`. Returns as walk_imports.
template <class Printer>
bool walk_delay_imports(const NtLayout& layout, const Region& region, const DelayImageExtent& image,
                        const std::uint8_t* first, const ImportWalkOptions& options, Printer& printer) {
  using namespace import_walk_detail;
  constexpr std::uint32_t rva_attribute = 1;  // dlattrRva
  for (const std::uint8_t* descriptor = first;; descriptor = advance(descriptor, sizeof(IMAGE_DELAYLOAD_DESCRIPTOR))) {
    if (!is_readable(descriptor, sizeof(IMAGE_DELAYLOAD_DESCRIPTOR))) {
      printer.failure();
      return false;
    }
    DelayModuleRecord m{};
    m.DllNameRVA = load_field(descriptor, &IMAGE_DELAYLOAD_DESCRIPTOR::DllNameRVA);
    if (m.DllNameRVA == 0) return true;
    m.Attributes = load_field(descriptor, &IMAGE_DELAYLOAD_DESCRIPTOR::Attributes);
    m.ModuleHandleRVA = load_field(descriptor, &IMAGE_DELAYLOAD_DESCRIPTOR::ModuleHandleRVA);
    m.ImportAddressTableRVA = load_field(descriptor, &IMAGE_DELAYLOAD_DESCRIPTOR::ImportAddressTableRVA);
    m.ImportNameTableRVA = load_field(descriptor, &IMAGE_DELAYLOAD_DESCRIPTOR::ImportNameTableRVA);
    m.BoundImportAddressTableRVA = load_field(descriptor, &IMAGE_DELAYLOAD_DESCRIPTOR::BoundImportAddressTableRVA);
    m.UnloadInformationTableRVA = load_field(descriptor, &IMAGE_DELAYLOAD_DESCRIPTOR::UnloadInformationTableRVA);
    m.TimeDateStamp = load_field(descriptor, &IMAGE_DELAYLOAD_DESCRIPTOR::TimeDateStamp);
    m.holds_rvas = (m.Attributes & rva_attribute) != 0;
    m.name_rva = delay_rva(m.holds_rvas, image, m.DllNameRVA);
    m.address_table_rva = delay_rva(m.holds_rvas, image, m.ImportAddressTableRVA);
    m.table_rva = m.ImportNameTableRVA != 0 ? delay_rva(m.holds_rvas, image, m.ImportNameTableRVA)
                                            : m.address_table_rva;

    const std::uint8_t* module_name = region.at(m.name_rva);
    const std::ptrdiff_t module_name_length = text_length(module_name);
    if (module_name_length < 0) {
      printer.failure();
      return false;
    }
    m.module = FileText{reinterpret_cast<const char*>(module_name), static_cast<std::size_t>(module_name_length)};
    bool whole = true;
    auto functions = [&] { return whole = walk_delay_functions(layout, region, image, options, m, printer); };
    printer.module(m, NestedWalk(functions));
    if (!whole) return false;
  }
}
