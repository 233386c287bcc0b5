// SPDX-License-Identifier: MIT
// The JSON of an imported function, as both programs' import printers write
// it: by name ("Hint", "name", then "name_hex" when the name is not
// well-formed UTF-8 and "name_unterminated" when the view ends before the
// name does) or by ordinal ("Ordinal"), then "thunk_rva". Two forms that
// write the same bytes: member by member through the writer, and in place,
// in room that the caller took for the whole object (an import table runs
// to tens of thousands of functions), so that a cut falls only before or
// after an object.
#pragma once

#include <cstddef>

#include "import_records.h"
#include "json_writer.h"

namespace import_function_json {

// The members, into the object that is open.
inline void write_members(JsonWriter& json, const ImportFunctionRecord& f) {
  if (f.by_ordinal) {
    json.member("Ordinal", f.ordinal);
  } else {
    json.member("Hint", f.hint);
    json.file_text_member("name", f.name.bytes, f.name.length);
    // The view ends before the name does: the name is what the view holds.
    if (!f.name_ends) json.key("name_unterminated").boolean(true);
  }
  json.member("thunk_rva", f.thunk_rva);
}

// The opening brace and the members at out, in room for
// open_room + 8 * name_length(f) bytes (8 for each byte of the name: the
// name escaped, then perhaps in hexadecimal); returns the end. The caller
// adds what follows and the closing brace.
inline constexpr std::size_t open_room = 96;
inline std::size_t name_length(const ImportFunctionRecord& f) { return f.by_ordinal ? 0 : f.name.length; }
[[gnu::always_inline]] inline char* put_open(char* out, const ImportFunctionRecord& f) {
  using json_detail::put_decimal32;
  using json_detail::put_literal;
  if (f.by_ordinal) {
    out = put_decimal32(put_literal(out, "{\"Ordinal\":"), f.ordinal);
  } else {
    out = put_decimal32(put_literal(out, "{\"Hint\":"), f.hint);
    bool well_formed;
    out = JsonWriter::put_file_text(put_literal(out, ",\"name\":"), f.name.bytes, f.name.length, well_formed);
    if (!well_formed) out = JsonWriter::put_hex_text(put_literal(out, ",\"name_hex\":"), f.name.bytes, f.name.length);
    if (!f.name_ends) out = put_literal(out, ",\"name_unterminated\":true");
  }
  return put_decimal32(put_literal(out, ",\"thunk_rva\":"), f.thunk_rva);
}

}  // namespace import_function_json
