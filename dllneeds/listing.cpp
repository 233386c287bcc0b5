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
#include "json_writer.h"
#include "line.h"
#include "nt_layout.h"
#include "output.h"
#include "pe_format.h"
#include "program_text.h"

int verbose = 0;

namespace {

// The result of a file whose listing cannot be trusted to be the file's: it
// shrank or changed while it was read, or its listing was cut short by the
// budget.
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

// A text of the file: its bytes and how many.
struct FileText {
  const char* bytes;
  std::size_t length;
};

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

template <class Printer>
int walk_sections(std::uint32_t address, unsigned count, const std::uint8_t* headers, Printer& printer) {
  int found = -1;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* header = headers + i * sizeof(IMAGE_SECTION_HEADER);
    const std::uint32_t virtual_address = load_field(header, &IMAGE_SECTION_HEADER::VirtualAddress);
    const std::uint32_t raw_size = load_field(header, &IMAGE_SECTION_HEADER::SizeOfRawData);
    if (printer.verbose()) printer.section_examined(header);
    if (!Region{nullptr, virtual_address, raw_size}.holds(address)) continue;
    if (!printer.verbose()) return static_cast<int>(i);
    printer.section_taken();
    found = static_cast<int>(i);
  }
  return found;
}

template <class Printer>
int walk_imports(const NtLayout& layout, const Region& region, const std::uint8_t* first, Printer& printer) {
  for (const std::uint8_t* descriptor = first;; descriptor = advance(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR))) {
    if (!is_readable(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR))) return printer.broken();
    const std::uint32_t name = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::Name);
    if (name == 0) return 0;

    const std::uint8_t* module = region.at(name);
    const std::ptrdiff_t module_length = text_length(module);
    if (module_length < 0) return printer.broken();
    const std::uint32_t original_first_thunk = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::OriginalFirstThunk);
    const std::uint32_t first_thunk = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::FirstThunk);
    printer.module(FileText{reinterpret_cast<const char*>(module), static_cast<std::size_t>(module_length)},
                   original_first_thunk, first_thunk);

    // The name table lists what is imported. Images that leave it out
    // (OriginalFirstThunk 0) keep the same entries in the address table.
    const std::uint32_t table = original_first_thunk != 0 ? original_first_thunk : first_thunk;
    for (const std::uint8_t* entry = region.at(table);; entry = advance(entry, layout.thunk_size)) {
      std::uint64_t value;
      if (!read_thunk(layout, entry, value)) return printer.broken();
      if (value == 0) break;
      if (value & layout.ordinal_flag) {
        printer.ordinal(static_cast<std::uint16_t>(value));
        continue;
      }
      // IMAGE_IMPORT_BY_NAME: a 16-bit hint and the zero-terminated name.
      const std::uint8_t* hint_name = region.at(hint_name_rva(value));
      std::uint16_t hint;
      if (!read_field(hint_name, &IMAGE_IMPORT_BY_NAME::Hint, hint)) return printer.broken();
      const std::uint8_t* function = advance(hint_name, sizeof(IMAGE_IMPORT_BY_NAME));
      const std::ptrdiff_t function_length = text_length(function, function_name_limit);
      if (function_length < 0) return printer.broken();
      printer.function(hint, FileText{reinterpret_cast<const char*>(function), static_cast<std::size_t>(function_length)},
                       function);
    }
    printer.module_end();
  }
}

template <class Printer>
int walk_image(const std::uint8_t* base, Printer& printer) {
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
  if (printer.verbose()) printer.headers(load_field(base, &IMAGE_DOS_HEADER::e_lfanew), layout);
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
  if (import_rva == 0 || import_size == 0) {
    printer.no_imports();
    return 0;
  }

  const int index = walk_sections(import_rva, section_count, section_headers, printer);
  if (index < 0) {
    printer.line("couldn't find import directory in sections");
    return 7;
  }
  printer.section_found(static_cast<unsigned>(index));
  const std::uint8_t* header = section_headers + static_cast<unsigned>(index) * sizeof(IMAGE_SECTION_HEADER);
  const Region region{advance(base, load_field(header, &IMAGE_SECTION_HEADER::PointerToRawData)),
                      load_field(header, &IMAGE_SECTION_HEADER::VirtualAddress),
                      load_field(header, &IMAGE_SECTION_HEADER::SizeOfRawData)};
  printer.listing_begin();
  const int listed = walk_imports(layout, region, region.at(import_rva), printer);
  printer.listing_end();
  return listed != 0 ? 8 : 0;
}

// --- The text ---------------------------------------------------------------

struct ListingText {
  bool verbose() const { return ::verbose != 0; }
  void line(const char* text) { out_line(text); }

  void headers(std::uint32_t e_lfanew, const NtLayout& layout) {
    out_printf("file header at %#x\noptional header at %#x\ndata directories at %#x\nsection headers at %#x\n",
               e_lfanew + nt_file_header, e_lfanew + nt_optional_header, e_lfanew + layout.data_directories,
               e_lfanew + layout.section_headers);
  }
  void section_count(unsigned count) { out_printf("%d sections\n", static_cast<int>(count)); }
  void import_directory(std::uint32_t rva, std::uint32_t size) {
    if (verbose()) out_printf("import directory at offset %#x, length %#x\n", rva, size);
  }
  void no_imports() { out_line("no imports"); }
  void section_examined(const std::uint8_t* header) {
    // "section \"%.*s\": ..." with the name field, up to its first zero byte.
    const char* section_name = reinterpret_cast<const char*>(field_at(header, &IMAGE_SECTION_HEADER::Name));
    out_text("section \"");
    out_file_text(section_name, strnlen(section_name, sizeof(IMAGE_SECTION_HEADER::Name)));
    out_printf("\": RVA %#x, offset %#x, length %#x\n", load_field(header, &IMAGE_SECTION_HEADER::VirtualAddress),
               load_field(header, &IMAGE_SECTION_HEADER::PointerToRawData),
               load_field(header, &IMAGE_SECTION_HEADER::SizeOfRawData));
  }
  void section_taken() { out_line("  (taken this one)"); }
  void section_found(unsigned) {}

  void listing_begin() {}
  void listing_end() {}
  void module(const FileText& name, std::uint32_t original_first_thunk, std::uint32_t first_thunk) {
    out_text("\nfrom \"");
    out_file_text(name.bytes, name.length);
    out_text("\":\n");
    if (verbose()) out_printf("name table at %#x, address table at %#x\n", original_first_thunk, first_thunk);
    out_text("  hint name\n  ---- ----\n");
  }
  void ordinal(std::uint16_t ordinal) { Line().dec(ordinal, 6).put(" <ordinal>").end(); }  // "%6u <ordinal>\n"
  void function(std::uint16_t hint, const FileText& name, const std::uint8_t*) {
    // "%6u %-20.50s\n"
    Line().dec(hint, 6).put(' ').padded_file_text(name.bytes, name.length, name_width).end();
  }
  void module_end() {}
  int broken() { return import_directory_broken(); }
};

// --- The JSON ---------------------------------------------------------------

constexpr const char* broken_text = "!! import directory ended unexpectedly !!";

// The members of the file's object: why the walk failed, where it found the
// import directory, and "modules" with their "functions" (names in full).
struct ListingJson {
  JsonWriter& json;
  bool error_written = false;
  bool in_module = false;

  bool verbose() const { return false; }
  void line(const char* text) {
    if (error_written) return;  // the first line says why; "cannot skip DOS stub" follows it
    json.member_text("error", text);
    error_written = true;
  }
  void headers(std::uint32_t, const NtLayout&) {}
  void section_count(unsigned) {}
  void import_directory(std::uint32_t rva, std::uint32_t size) {
    json.key("import_directory").begin_object().member("VirtualAddress", rva).member("Size", size).end_object();
  }
  void no_imports() { json.key("no_imports").boolean(true).key("modules").begin_array().end_array(); }
  void section_examined(const std::uint8_t*) {}
  void section_taken() {}
  void section_found(unsigned index) { json.member("section", index); }

  void listing_begin() { json.key("modules").begin_array(); }
  void listing_end() { json.end_array(); }
  void module(const FileText& name, std::uint32_t original_first_thunk, std::uint32_t first_thunk) {
    json.begin_object().file_text_member("module", name.bytes, name.length);
    json.member("OriginalFirstThunk", original_first_thunk).member("FirstThunk", first_thunk);
    json.key("functions").begin_array();
    in_module = true;
  }
  void ordinal(std::uint16_t ordinal) { json.begin_object().member("Ordinal", ordinal).end_object(); }
  void function(std::uint16_t hint, const FileText&, const std::uint8_t* name) {
    // The whole name (the text shows at most 50 characters of it); when the
    // view ends before it does, what the view holds.
    const std::ptrdiff_t whole = text_length(name);
    const std::size_t length = whole >= 0 ? static_cast<std::size_t>(whole) : bounded_text_length(name, SIZE_MAX);
    json.begin_object().member("Hint", hint);
    json.file_text_member("Name", reinterpret_cast<const char*>(name), length);
    if (whole < 0) json.key("name_unterminated").boolean(true);
    json.end_object();
  }
  void module_end() {
    json.end_array().end_object();
    in_module = false;
  }
  int broken() {
    json.begin_object().member_text("error", broken_text).end_object();
    if (in_module) module_end();
    return 1;
  }
};

}  // namespace

const std::uint8_t* skip_dos_stub(const std::uint8_t* base) {
  ListingText text;
  return walk_dos_stub(base, text);
}

int find_section(std::uint32_t address, unsigned count, const std::uint8_t* headers) {
  ListingText text;
  return walk_sections(address, count, headers, text);
}

int print_imports(const NtLayout& layout, const Region& region, const std::uint8_t* first) {
  ListingText text;
  return walk_imports(layout, region, first, text);
}

int list_image(const std::uint8_t* base) {
  ListingText text;
  return walk_image(base, text);
}

int json_list_image(JsonWriter& json, const std::uint8_t* base) {
  ListingJson printer{json};
  return walk_image(base, printer);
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
  // Only the view is read from here on; the file stays open to be asked
  // afterwards whether it changed.
  view.close_mapping();
  int result = 0;
  // A listing that would print far more than the file's size is cut short.
  const ImageBytes& image = view.bytes();
  if (!out_with_budget(image.length, [&] { result = list_image(image.base); })) result = truncated_while_read;
  if (view_truncated()) {
    // Another process cut the file short while it was read: the listing past
    // the new end is not the file's, so the file counts as failed.
    out_failure(view_truncated_text);
    result = truncated_while_read;
  } else if (view_changed()) {
    // Written anew while it was read: the listing may join two files' bytes.
    out_failure(view_changed_text);
    result = truncated_while_read;
  }
  view.unmap();
  return result;
}

int json_list_mapped_image(JsonWriter& json, const std::uint8_t* base, std::uint32_t length) {
  // The file's own length; "viewed" where the view holds less of it.
  json.member("size", view_file_size());
  if (view_file_size() != length) json.member("viewed", length);
  json.commit();
  const std::size_t depth = json.depth();
  int result = 0;
  bool whole = true;
  out_budget_begin(report_budget(length));
  try {
    result = json_list_image(json, base);
    json.commit();
  } catch (const ReportCut&) {
    whole = false;
    json.recover();
    json.close_to(depth);
  }
  out_budget_end();
  const bool shrank = view_truncated();
  const bool changed = !shrank && view_changed();
  if (!whole) json.key("cut").boolean(true);
  if (shrank) json.key("shrank").boolean(true);
  if (changed) json.key("changed").boolean(true);
  if (!whole || shrank || changed) {
    // A step that failed has said why (codes 2 to 7); else the cut, the
    // shrinking or the change is the reason.
    if (result < 2 || result > 7)
      json.member_text("error", !whole ? report_cut_text : shrank ? view_truncated_text : view_changed_text);
    result = truncated_while_read;
  }
  json.member("result", static_cast<std::uint32_t>(result));
  json.end_object();
  json.end_line();
  return result;
}

int json_process_file(const char* name) {
  // The objects before are written out before the file is opened; this one
  // goes out whole, so that the lines of programs that write to one file
  // side by side (xargs -P) do not interleave.
  out_flush();
  JsonWriter json;
  json.begin_object();
  json.file_text_member("file", name, std::strlen(name));
  json.commit();
  ImageView view;
  const char* reason = "";
  const MapStage stage = map_file(name, view, &reason);
  if (stage != MapStage::ok) {
    json.member_text("stage", map_stage_name(stage));
    json.member_text("error", "cannot load file");
    json.member_text("reason", reason);
    json.member("result", 1);
    json.end_object();
    json.end_line();
    program_text::report_file_error("dllneeds", name, reason);
    return 1;
  }
  view.close_mapping();
  const int result = json_list_mapped_image(json, view.bytes().base, view.bytes().length);
  view.unmap();
  return result;
}
