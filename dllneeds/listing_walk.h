// SPDX-License-Identifier: MIT
// dllneeds' walk of one image: from the DOS header to the import directory,
// with a result code for each step that can fail, then every imported module
// with its functions (the shared import walk, import_walk.h), and the
// delay-loaded modules after them where the options ask for them. The walk
// reads the image and hands what it finds to a printer (listing_printers.h);
// the file loop (listing.cpp) runs it under the file's budget.
//
// The DOS header, the NT headers, the section table and every import
// descriptor are probed whole before they are read; module names, name-table
// entries and hint/name entries are checked as they are read, and one that
// runs off the view ends the listing.
#pragma once

#include <cstdint>

#include "image_view.h"
#include "import_walk.h"
#include "listing_printers.h"
#include "nt_layout.h"
#include "pe_format.h"

// What the listing reads: the names as far as a line shows them or whole,
// never the bindings (the listing shows none); and whether the delay-load
// import table follows the ordinary imports.
struct ListingOptions {
  ImportWalkOptions imports;
  bool delay_loads;
};
inline ListingOptions text_options() { return {{.whole_names = false, .read_bindings = false}, all_imports != 0}; }
constexpr ListingOptions json_options{{.whole_names = true, .read_bindings = false}, true};

// The result of a file whose listing cannot be trusted to be the file's: it
// shrank or changed while it was read, or its listing was cut short by the
// budget.
constexpr int truncated_while_read = 9;
// The result of a file whose imports were listed whole but whose delay-load
// import table (listed by "-a" and by the JSON) is in no section or broken.
constexpr int delay_imports_broken = 10;

// The walk from the DOS header to the import listing, shared by the text
// and the JSON. It hands what it finds to the printer: the lines that say
// why a step failed (printer.line), the places that verbose mode shows, the
// sections examined, and each module with its functions. It returns the
// result code of the listing.
template <class Printer>
const std::uint8_t* walk_dos_stub(const std::uint8_t* base, Printer& printer) {
  if (!is_readable(base, sizeof(IMAGE_DOS_HEADER))) {
    printer.line("not enough space for DOS-header");
    return nullptr;
  }
  if (load_field(base, &IMAGE_DOS_HEADER::e_magic) != pe::mz_magic) {
    printer.line("not a DOS-stub");
    return nullptr;
  }
  return advance(base, load_field(base, &IMAGE_DOS_HEADER::e_lfanew));
}

ListingSection section_record(const std::uint8_t* header) {
  // The name field, up to its first zero byte.
  const char* name = reinterpret_cast<const char*>(field_at(header, &IMAGE_SECTION_HEADER::Name));
  return ListingSection{{name, strnlen(name, sizeof(IMAGE_SECTION_HEADER::Name))},
                        load_field(header, &IMAGE_SECTION_HEADER::VirtualAddress),
                        load_field(header, &IMAGE_SECTION_HEADER::PointerToRawData),
                        load_field(header, &IMAGE_SECTION_HEADER::SizeOfRawData)};
}

// The index of the section whose raw data holds `address`, or -1: the first
// one, or in verbose mode the last one after every section was shown (when
// `show` is set) and each one that holds it marked.
template <class Printer>
int walk_sections(std::uint32_t address, unsigned count, const std::uint8_t* headers, bool show, Printer& printer) {
  int found = -1;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* header = headers + i * sizeof(IMAGE_SECTION_HEADER);
    const std::uint32_t virtual_address = load_field(header, &IMAGE_SECTION_HEADER::VirtualAddress);
    const std::uint32_t raw_size = load_field(header, &IMAGE_SECTION_HEADER::SizeOfRawData);
    if (show) printer.section_examined(section_record(header));
    if (!Region{nullptr, virtual_address, raw_size}.holds(address)) continue;
    if (!printer.verbose()) return static_cast<int>(i);
    if (show) printer.section_taken();
    found = static_cast<int>(i);
  }
  return found;
}

Region section_region(const std::uint8_t* base, const std::uint8_t* header) {
  return Region{advance(base, load_field(header, &IMAGE_SECTION_HEADER::PointerToRawData)),
                load_field(header, &IMAGE_SECTION_HEADER::VirtualAddress),
                load_field(header, &IMAGE_SECTION_HEADER::SizeOfRawData)};
}

// The delay-load import table after the ordinary imports, found as the
// import directory is (in the sections only, by the same choice among
// them). Returns 0, or delay_imports_broken.
template <class Printer>
int walk_delay_listing(const std::uint8_t* base, const std::uint8_t* nt, const NtLayout& layout, unsigned section_count,
                       const std::uint8_t* section_headers, const ImportWalkOptions& options, Printer& printer) {
  const std::uint8_t* entry =
      nt + layout.data_directories + pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT * sizeof(IMAGE_DATA_DIRECTORY);
  const std::uint32_t rva = load_field(entry, &IMAGE_DATA_DIRECTORY::VirtualAddress);
  const std::uint32_t size = load_field(entry, &IMAGE_DATA_DIRECTORY::Size);
  if (rva == 0 || size == 0) return 0;
  printer.delay_directory(rva, size);
  const int index = walk_sections(rva, section_count, section_headers, false, printer);
  if (index < 0) {
    printer.delay_not_found();
    return delay_imports_broken;
  }
  printer.delay_section_found(static_cast<unsigned>(index));
  const Region region =
      section_region(base, section_headers + static_cast<unsigned>(index) * sizeof(IMAGE_SECTION_HEADER));
  const DelayImageExtent extent{load_nt(nt, layout.ImageBase), static_cast<std::uint32_t>(load_nt(nt, layout.SizeOfImage))};
  bool whole = true;
  auto modules = [&] {
    return whole = walk_delay_imports(layout, region, extent, region.at(rva), options, printer);
  };
  printer.delay_listing(NestedWalk(modules));
  return whole ? 0 : delay_imports_broken;
}

template <class Printer>
int walk_image(const std::uint8_t* base, const ListingOptions& options, Printer& printer) {
  const std::uint8_t* nt = walk_dos_stub(base, printer);
  if (nt == nullptr) {
    printer.line("cannot skip DOS stub");
    return 2;
  }
  const NtLayout* probed = probe_nt_headers(nt);
  if (probed == nullptr) {
    printer.line("not enough space for PE headers");
    return 3;
  }
  const NtLayout& layout = *probed;
  if (load_field(nt, &IMAGE_NT_HEADERS32::Signature) != pe::pe_signature) {
    printer.line("not a PE file");
    return 4;
  }
  if (printer.verbose()) {
    const std::uint32_t e_lfanew = load_field(base, &IMAGE_DOS_HEADER::e_lfanew);
    printer.headers(ListingHeaders{e_lfanew + nt_file_header, e_lfanew + nt_optional_header,
                                   e_lfanew + layout.data_directories, e_lfanew + layout.section_headers});
  }
  const unsigned section_count = load_field(nt + nt_file_header, &IMAGE_FILE_HEADER::NumberOfSections);
  if (printer.verbose()) printer.section_count(section_count);
  if (section_count == 0) {
    printer.line("no sections???");
    return 5;
  }
  const std::uint8_t* section_headers = nt + layout.section_headers;
  if (!is_readable(section_headers, std::size_t{section_count} * sizeof(IMAGE_SECTION_HEADER))) {
    printer.line("not enough space for section headers");
    return 6;
  }

  const std::uint8_t* import_entry =
      nt + layout.data_directories + pe::IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof(IMAGE_DATA_DIRECTORY);
  const std::uint32_t import_rva = load_field(import_entry, &IMAGE_DATA_DIRECTORY::VirtualAddress);
  const std::uint32_t import_size = load_field(import_entry, &IMAGE_DATA_DIRECTORY::Size);
  printer.import_directory(import_rva, import_size);
  int result = 0;
  if (import_rva == 0 || import_size == 0) {
    printer.no_imports();
  } else {
    const int index = walk_sections(import_rva, section_count, section_headers, printer.verbose(), printer);
    if (index < 0) {
      printer.line("couldn't find import directory in sections");
      result = 7;
    } else {
      printer.section_found(static_cast<unsigned>(index));
      const Region region =
          section_region(base, section_headers + static_cast<unsigned>(index) * sizeof(IMAGE_SECTION_HEADER));
      bool whole = true;
      auto modules = [&] {
        return whole = walk_imports(layout, region, region.at(import_rva), options.imports, printer);
      };
      printer.listing(NestedWalk(modules));
      if (!whole) result = 8;
    }
  }
  // The delay-loaded modules follow the ordinary ones (the text's "-a");
  // the result tells of them only when the ordinary imports were whole.
  if (options.delay_loads) {
    const int delay = walk_delay_listing(base, nt, layout, section_count, section_headers, options.imports, printer);
    if (result == 0) result = delay;
  }
  return result;
}

