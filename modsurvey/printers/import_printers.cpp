// SPDX-License-Identifier: MIT
// The import table's text and JSON, and the delay-load import table's JSON.
//
// The function lines, tens of thousands in a large image, are put together
// in place (line.h) rather than through printf. Each piece of a line is
// written once everything it shows has been read; when the walk fails in the
// middle of a line (an address-table entry off the view), the open line is
// ended by the failure text.
#include "import_printers.h"

#include "delay_module_json.h"
#include "import_function_json.h"

#include <cstring>

#include "report_failure.h"
#include "json_hex.h"
#include "json_report.h"
#include "line.h"
#include "output.h"
#include "time_text.h"

namespace {

// Function names are printed with "%-20.50s".
constexpr std::size_t name_width = 20;

// The most a function's object takes besides the bytes of its name (8 for
// each: the name escaped, then perhaps in hexadecimal): the comma before it,
// the braces, the keys, the widest numbers and the bound address (127 bytes
// at most).
constexpr std::size_t function_fixed_room = 160;
static_assert(function_fixed_room >= 1 + import_function_json::open_room + sizeof ",\"bound_address\":\"0x0123456789abcdef\"}");
// The longest name whose object is put together in one piece; a longer one
// goes member by member.
constexpr std::size_t function_name_limit = (JsonWriter::elements_limit - function_fixed_room) / 8;

// The same members with those of the binding (`bound`: the import table's
// object) as one element of the module's "functions", put together in place
// in room taken for the whole object (tens of thousands of them in a large
// image), so that a cut falls only before or after it.
void json_function(JsonWriter& json, const ImportFunctionRecord& f, bool bound) {
  using json_detail::put_literal;
  const std::size_t name_length = import_function_json::name_length(f);
  if (name_length > function_name_limit) {
    JsonObjectScope object(json);
    import_function_json::write_members(json, f);
    if (bound && f.column == BoundColumn::forward) json.key("forward").boolean(true);
    if (bound && f.column == BoundColumn::address) json_hex_member(json, "bound_address", f.bound_address);
    return;
  }
  bool comma;
  char* out = json.elements_room(function_fixed_room + 8 * name_length, comma);
  *out = ',';
  out = import_function_json::put_open(out + (comma ? 1 : 0), f);
  if (bound && f.column == BoundColumn::forward) out = put_literal(out, ",\"forward\":true");
  if (bound && f.column == BoundColumn::address) {
    const HexText address = hex_text(f.bound_address);
    out = put_literal(out, ",\"bound_address\":\"");
    std::memcpy(out, address.text, address.length);
    out += address.length;
    *out++ = '"';
  }
  *out++ = '}';
  json.elements_taken(out);
}

}  // namespace

// --- The text ---------------------------------------------------------------

void ImportText::module(const ImportModuleRecord& m, const NestedWalk& functions) {
  out_text("\n      from \"");
  out_file_text(m.module.bytes, m.module.length);
  out_text("\":\n");
  if (m.binding == ImportBinding::new_style) {
    out_line("      bound, new style");
  } else if (m.binding == ImportBinding::old_style) {
    out_printf("      bound (old style) to %s", time_text(m.TimeDateStamp).text);
  } else {
    out_line("      not bound");
  }
  // "      name table at %#x, address table at %#x\n"
  Line()
      .put("      name table at ")
      .hex_alternate(m.OriginalFirstThunk)
      .put(", address table at ")
      .hex_alternate(m.FirstThunk)
      .end();
  if (m.names_from_address_table) out_line("      (hint table missing, probably Borland bug)");
  // "      %6s %s\n" of "hint", "name", then of "----", "----".
  out_text("        hint name\n        ---- ----\n");
  functions();
}

void ImportText::function(const ImportFunctionRecord& f) {
  // "      %6u %-20s" of the ordinal and "<ordinal>", or "      %6u %-20.50s"
  // of the hint and the name; then the last column.
  Line line;
  line.blanks(6);
  if (f.by_ordinal) {
    line.dec(f.ordinal, 6).put(' ').padded("<ordinal>", name_width);
  } else {
    line.dec(f.hint, 6).put(' ').padded_file_text(f.name.bytes, f.name.length, name_width);
  }
  switch (f.column) {
    case BoundColumn::none: line.end(); break;
    case BoundColumn::forward: line.put("    --> forward").end(); break;  // "%12s" of a longer text
    case BoundColumn::address: line.hex_alternate(f.bound_address, 12).end(); break;  // "%#12llx\n"
    case BoundColumn::unreadable: line.done(); break;  // the failure text ends the line
  }
}

void ImportText::failure() { report_failure(); }

// --- The JSON ---------------------------------------------------------------

void ImportJson::module(const ImportModuleRecord& m, const NestedWalk& functions) {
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
  if (m.names_from_address_table) json.key("names_from_address_table").boolean(true);
  json.key("functions");
  JsonArrayScope list(json);
  functions();
}

void ImportJson::function(const ImportFunctionRecord& f) { json_function(json, f, true); }

// The error element ends the list it happened in (the module's scopes close
// after it).
void ImportJson::failure() { json_error_element(json, data_inaccessible); }

void DelayImportJson::module(const DelayModuleRecord& m, const NestedWalk& functions) {
  JsonObjectScope object(json);
  delay_module_json::write_members(json, m);
  json.key("functions");
  JsonArrayScope list(json);
  functions();
}

void DelayImportJson::function(const ImportFunctionRecord& f) { json_function(json, f, false); }

void DelayImportJson::failure() { json_error_element(json, data_inaccessible); }
