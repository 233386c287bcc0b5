// SPDX-License-Identifier: MIT
// dllneeds' printers: the listing's text and its JSON.
//
// The lines of the listing are the bulk of the output, so they are put
// together in place (line.h) rather than through printf.
#include "listing_printers.h"

#include "delay_module_json.h"
#include "import_function_json.h"

#include "line.h"
#include "output.h"
#include "time_text.h"

namespace {

// Function names are printed with "%-20.50s".
constexpr std::size_t name_width = 20;

// The hint and name, or the ordinal, of one function: "%6u %-20.50s\n" or
// "%6u <ordinal>\n".
void function_line(const ImportFunctionRecord& f) {
  if (f.by_ordinal) {
    Line().dec(f.ordinal, 6).put(" <ordinal>").end();
  } else {
    Line().dec(f.hint, 6).put(' ').padded_file_text(f.name.bytes, f.name.length, name_width).end();
  }
}

void module_heading(const FileText& module, const char* mark, std::uint32_t name_table, std::uint32_t address_table) {
  out_text("\nfrom \"");
  out_file_text(module.bytes, module.length);
  out_text("\"");
  out_text(mark);
  out_text(":\n");
  if (::verbose) out_printf("name table at %#x, address table at %#x\n", name_table, address_table);
  out_text("  hint name\n  ---- ----\n");
}

}  // namespace

// --- The text ---------------------------------------------------------------

void ListingText::line(const char* text) { out_line(text); }

void ListingText::headers(const ListingHeaders& h) {
  out_printf("file header at %#x\noptional header at %#x\ndata directories at %#x\nsection headers at %#x\n",
             h.file_header, h.optional_header, h.data_directories, h.section_headers);
}

void ListingText::section_count(unsigned count) { out_printf("%d sections\n", static_cast<int>(count)); }

void ListingText::import_directory(std::uint32_t rva, std::uint32_t size) {
  if (verbose()) out_printf("import directory at offset %#x, length %#x\n", rva, size);
}

void ListingText::no_imports() { out_line("no imports"); }

void ListingText::section_examined(const ListingSection& s) {
  out_text("section \"");
  out_file_text(s.name.bytes, s.name.length);
  out_printf("\": RVA %#x, offset %#x, length %#x\n", s.VirtualAddress, s.PointerToRawData, s.SizeOfRawData);
}

void ListingText::section_taken() { out_line("  (taken this one)"); }

void ListingText::module(const ImportModuleRecord& m, const NestedWalk& functions) {
  module_heading(m.module, "", m.OriginalFirstThunk, m.FirstThunk);
  functions();
}

void ListingText::function(const ImportFunctionRecord& f) { function_line(f); }

void ListingText::failure() { out_failure(in_delay ? delay_broken_text : import_broken_text); }

void ListingText::delay_directory(std::uint32_t rva, std::uint32_t size) {
  if (verbose()) out_printf("delay-load import directory at offset %#x, length %#x\n", rva, size);
}

void ListingText::delay_listing(const NestedWalk& modules) {
  in_delay = true;
  modules();
  in_delay = false;
}

// A delay-loaded module is marked after its name, in the module's line:
//   from "WINMM.dll" (delay-load):
void ListingText::module(const DelayModuleRecord& m, const NestedWalk& functions) {
  module_heading(m.module, " (delay-load)", m.ImportNameTableRVA, m.ImportAddressTableRVA);
  functions();
}

// --- The JSON ---------------------------------------------------------------

namespace {

// The most a function's object takes besides the bytes of its name (8 for
// each): the comma before it, the opening and its members, the closing brace
// (90 bytes at most).
constexpr std::size_t function_fixed_room = 128;
static_assert(function_fixed_room >= 1 + import_function_json::open_room + 1);
// The longest name whose object is put together in one piece; a longer one
// goes member by member.
constexpr std::size_t function_name_limit = (JsonWriter::elements_limit - function_fixed_room) / 8;

// One function's object, an element of its module's "functions".
void json_function(JsonWriter& json, const ImportFunctionRecord& f) {
  const std::size_t name_length = import_function_json::name_length(f);
  if (name_length > function_name_limit) {
    JsonObjectScope object(json);
    return import_function_json::write_members(json, f);
  }
  bool comma;
  char* out = json.elements_room(function_fixed_room + 8 * name_length, comma);
  *out = ',';
  out = import_function_json::put_open(out + (comma ? 1 : 0), f);
  *out++ = '}';
  json.elements_taken(out);
}

}  // namespace

void ListingJson::import_directory(std::uint32_t rva, std::uint32_t size) {
  json.key("import_directory");
  JsonObjectScope object(json);
  json.member("VirtualAddress", rva).member("Size", size);
}

void ListingJson::no_imports() {
  json.key("no_imports").boolean(true).key("modules");
  JsonArrayScope empty(json);
}

void ListingJson::listing(const NestedWalk& modules) {
  json.key("modules");
  JsonArrayScope list(json);
  modules();
}

void ListingJson::module(const ImportModuleRecord& m, const NestedWalk& functions) {
  JsonObjectScope object(json);
  json.file_text_member("module", m.module.bytes, m.module.length);
  json.member("OriginalFirstThunk", m.OriginalFirstThunk);
  json.member("TimeDateStamp", m.TimeDateStamp);
  // The stamp is a time only when the module is bound in the old style.
  if (m.binding == ImportBinding::old_style)
    json.member_text("time_date_stamp_utc", iso_time_text(m.TimeDateStamp).text);
  json.member("ForwarderChain", m.ForwarderChain);
  json.member("Name", m.Name);
  json.member("FirstThunk", m.FirstThunk);
  json.member_text("binding", m.binding == ImportBinding::new_style   ? "new style"
                              : m.binding == ImportBinding::old_style ? "old style"
                                                                      : "none");
  json.key("functions");
  JsonArrayScope list(json);
  functions();
}

void ListingJson::function(const ImportFunctionRecord& f) { json_function(json, f); }

// The list ends where the walk failed; the object says why at its end.
void ListingJson::failure() {
  if (in_delay) {
    delay_error = delay_broken_text;
  } else if (error == nullptr) {
    error = import_broken_text;
  }
}

void ListingJson::delay_directory(std::uint32_t rva, std::uint32_t size) {
  json.key("delay_import_directory");
  JsonObjectScope object(json);
  json.member("VirtualAddress", rva).member("Size", size);
}

void ListingJson::delay_listing(const NestedWalk& modules) {
  in_delay = true;
  json.key("delay_modules");
  JsonArrayScope list(json);
  modules();
  in_delay = false;
}

void ListingJson::module(const DelayModuleRecord& m, const NestedWalk& functions) {
  JsonObjectScope object(json);
  delay_module_json::write_members(json, m);
  json.key("functions");
  JsonArrayScope list(json);
  functions();
}

void ListingJson::error_members(const char* reason) {
  if (reason == nullptr) reason = error;
  if (reason != nullptr) json.member_text("error", reason);
  if (delay_error != nullptr) json.member_text("delay_error", delay_error);
}
