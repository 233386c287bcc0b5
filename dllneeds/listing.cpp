// SPDX-License-Identifier: MIT
// dllneeds' listing of one file: the walk from the DOS header to the import
// directory, with a result code for each step that can fail, and the listing
// of every imported module with its functions.
//
// Each file is mapped read-only and read in place. The DOS header, the NT
// headers, the section table and every import descriptor are probed whole
// before they are read; module names, name-table entries and hint/name
// entries are checked as they are read, and one that runs off the view ends
// the listing.
#include "listing.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image_view.h"
#include "line.h"
#include "nt_layout.h"
#include "output.h"
#include "pe_format.h"
#include "program_text.h"

int verbose = 0;

namespace {

// The result of a file whose listing cannot be trusted to be the file's: it
// shrank while it was read, or its listing was cut short by the budget.
constexpr int truncated_while_read = 9;

// The longest function name that a listing line shows.
constexpr std::size_t function_name_limit = 50;

// The lines of the listing are the bulk of the output, so they are put
// together in place (line.h) rather than through printf.
constexpr std::size_t name_width = 20;

int import_directory_broken() {
  out_failure("!! import directory ended unexpectedly !!");
  return 1;
}

}  // namespace

const std::uint8_t* skip_dos_stub(const std::uint8_t* base) {
  if (!is_readable(base, sizeof(IMAGE_DOS_HEADER))) {
    out_line("not enough space for DOS-header");
    return nullptr;
  }
  if (load_field(base, &IMAGE_DOS_HEADER::e_magic) != pe::mz_magic) {
    out_line("not a DOS-stub");
    return nullptr;
  }
  return advance(base, load_field(base, &IMAGE_DOS_HEADER::e_lfanew));
}

int find_section(std::uint32_t address, unsigned count, const std::uint8_t* headers) {
  int found = -1;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* header = headers + i * sizeof(IMAGE_SECTION_HEADER);
    const std::uint32_t virtual_address = load_field(header, &IMAGE_SECTION_HEADER::VirtualAddress);
    const std::uint32_t raw_size = load_field(header, &IMAGE_SECTION_HEADER::SizeOfRawData);
    if (verbose) {
      // "section \"%.*s\": ..." with the name field, up to its first zero byte.
      const char* section_name = reinterpret_cast<const char*>(field_at(header, &IMAGE_SECTION_HEADER::Name));
      out_text("section \"");
      out_file_text(section_name, strnlen(section_name, sizeof(IMAGE_SECTION_HEADER::Name)));
      out_printf("\": RVA %#x, offset %#x, length %#x\n", virtual_address,
                 load_field(header, &IMAGE_SECTION_HEADER::PointerToRawData), raw_size);
    }
    if (!Region{nullptr, virtual_address, raw_size}.holds(address)) continue;
    if (!verbose) return static_cast<int>(i);
    out_line("  (taken this one)");
    found = static_cast<int>(i);
  }
  return found;
}

int print_imports(const NtLayout& layout, const Region& region, const std::uint8_t* first) {
  for (const std::uint8_t* descriptor = first;; descriptor = advance(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR))) {
    if (!is_readable(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR))) return import_directory_broken();
    const std::uint32_t name = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::Name);
    if (name == 0) return 0;

    const std::uint8_t* module = region.at(name);
    const std::ptrdiff_t module_length = text_length(module);
    if (module_length < 0) return import_directory_broken();
    out_text("\nfrom \"");
    out_file_text(reinterpret_cast<const char*>(module), static_cast<std::size_t>(module_length));
    out_text("\":\n");

    const std::uint32_t original_first_thunk = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::OriginalFirstThunk);
    const std::uint32_t first_thunk = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::FirstThunk);
    if (verbose) {
      out_printf("name table at %#x, address table at %#x\n", original_first_thunk, first_thunk);
    }
    out_text("  hint name\n  ---- ----\n");

    // The name table lists what is imported. Images that leave it out
    // (OriginalFirstThunk 0) keep the same entries in the address table.
    const std::uint32_t table = original_first_thunk != 0 ? original_first_thunk : first_thunk;
    for (const std::uint8_t* entry = region.at(table);; entry = advance(entry, layout.thunk_size)) {
      std::uint64_t value;
      if (!read_thunk(layout, entry, value)) return import_directory_broken();
      if (value == 0) break;
      if (value & layout.ordinal_flag) {
        Line().dec(static_cast<std::uint16_t>(value), 6).put(" <ordinal>").end();  // "%6u <ordinal>\n"
        continue;
      }
      // IMAGE_IMPORT_BY_NAME: a 16-bit hint and the zero-terminated name.
      const std::uint8_t* hint_name = region.at(hint_name_rva(value));
      std::uint16_t hint;
      if (!read_field(hint_name, &IMAGE_IMPORT_BY_NAME::Hint, hint)) return import_directory_broken();
      const std::uint8_t* function = advance(hint_name, sizeof(IMAGE_IMPORT_BY_NAME));
      const std::ptrdiff_t function_length = text_length(function, function_name_limit);
      if (function_length < 0) return import_directory_broken();
      // "%6u %-20.50s\n"
      Line()
          .dec(hint, 6)
          .put(' ')
          .padded_file_text(reinterpret_cast<const char*>(function), static_cast<std::size_t>(function_length),
                            name_width)
          .end();
    }
  }
}

int list_image(const std::uint8_t* base) {
  const std::uint8_t* nt = skip_dos_stub(base);
  if (nt == nullptr) {
    out_line("cannot skip DOS stub");
    return 2;
  }
  const NtLayout* probed = probe_nt_headers(nt);
  if (probed == nullptr) {
    out_line("not enough space for PE headers");
    return 3;
  }
  const NtLayout& layout = *probed;
  if (load_field(nt, &IMAGE_NT_HEADERS32::Signature) != pe::pe_signature) {
    out_line("not a PE file");
    return 4;
  }
  if (verbose) {
    const std::uint32_t e_lfanew = load_field(base, &IMAGE_DOS_HEADER::e_lfanew);
    out_printf("file header at %#x\noptional header at %#x\ndata directories at %#x\nsection headers at %#x\n",
               e_lfanew + nt_file_header, e_lfanew + nt_optional_header, e_lfanew + layout.data_directories,
               e_lfanew + layout.section_headers);
  }
  const unsigned section_count = load_field(nt + nt_file_header, &IMAGE_FILE_HEADER::NumberOfSections);
  if (verbose) out_printf("%d sections\n", static_cast<int>(section_count));
  if (section_count == 0) {
    out_line("no sections???");
    return 5;
  }
  const std::uint8_t* section_headers = nt + layout.section_headers;
  if (!is_readable(section_headers, std::size_t{section_count} * sizeof(IMAGE_SECTION_HEADER))) {
    out_line("not enough space for section headers");
    return 6;
  }

  const std::uint8_t* import_entry =
      nt + layout.data_directories + pe::IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof(IMAGE_DATA_DIRECTORY);
  const std::uint32_t import_rva = load_field(import_entry, &IMAGE_DATA_DIRECTORY::VirtualAddress);
  const std::uint32_t import_size = load_field(import_entry, &IMAGE_DATA_DIRECTORY::Size);
  if (verbose) out_printf("import directory at offset %#x, length %#x\n", import_rva, import_size);
  if (import_rva == 0 || import_size == 0) {
    out_line("no imports");
    return 0;
  }

  const int index = find_section(import_rva, section_count, section_headers);
  if (index < 0) {
    out_line("couldn't find import directory in sections");
    return 7;
  }
  const std::uint8_t* header = section_headers + static_cast<unsigned>(index) * sizeof(IMAGE_SECTION_HEADER);
  const Region region{advance(base, load_field(header, &IMAGE_SECTION_HEADER::PointerToRawData)),
                      load_field(header, &IMAGE_SECTION_HEADER::VirtualAddress),
                      load_field(header, &IMAGE_SECTION_HEADER::SizeOfRawData)};
  return print_imports(layout, region, region.at(import_rva)) != 0 ? 8 : 0;
}


int process_file(const char* name) {
  if (verbose) out_text("starting to process \"");
  out_file_text(name, std::strlen(name));
  out_text(verbose ? "\"\n" : "\n");
  // What is buffered is written out before the file is opened, so that
  // nothing already reported is lost if the run is killed from here on.
  out_flush();
  ImageView view;
  const char* reason = "";
  const MapStage stage = map_file(name, view, &reason);
  if (stage != MapStage::ok) {
    if (verbose) out_line(map_stage_text(stage));
    out_line("cannot load file");
    program_text::report_file_error("dllneeds", name, reason);
    return 1;
  }
  // Only the view is needed from here on.
  view.close_mapping();
  view.close_file();
  int result = 0;
  // A listing that would print far more than the file's size is cut short.
  const ImageBytes& image = view.bytes();
  if (!out_with_budget(image.length, [&] { result = list_image(image.base); })) result = truncated_while_read;
  if (view_truncated()) {
    // Another process cut the file short while it was read: the listing past
    // the new end is not the file's, so the file counts as failed.
    out_failure(view_truncated_text);
    result = truncated_while_read;
  }
  view.unmap();
  return result;
}

