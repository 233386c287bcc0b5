// SPDX-License-Identifier: MIT
// The walk behind imphash. What enters the hash, in order:
// - the import descriptors from data directory 1, 20 bytes each, up to the
//   first whose Name is 0 or the first that does not lie in the file;
// - of each, its DLL name (zero-terminated within 256 bytes); a name that is
//   empty, unterminated or holds a byte below 0x20 or above 0x7E or one of
//   " * < > ? | is not a library name, and the descriptor adds nothing;
// - its name table (OriginalFirstThunk when it is set and lies in the file,
//   else FirstThunk), entry by entry up to a zero entry or the end of the
//   file's data;
// - an entry by ordinal whose bits between the ordinal and the flag are not
//   all clear is no ordinal and is left out; the ordinal (low 16 bits) is
//   named by the tables of ws2_32/wsock32/oleaut32, else "ord<N>";
// - an entry by name: its name after the 2-byte hint, cut at 512 bytes; an
//   empty name, or one with a character other than letters, digits and
//   . _ ? @ $ ( ) < >, is left out.
// Each kept function is "library.function" in lower case (the library
// without a last .dll/.ocx/.sys), joined with commas; delay-load imports are
// not part of it.
#include "imphash.h"

#include <algorithm>
#include <array>

#include "image_map.h"
#include "md5.h"
#include "budget.h"

namespace imphash_rules {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

const char* table_name(const imphash_tables::OrdinalName* table, std::size_t count, std::uint16_t ordinal) {
  const imphash_tables::OrdinalName* end = table + count;
  const imphash_tables::OrdinalName* found = std::lower_bound(
      table, end, ordinal, [](const imphash_tables::OrdinalName& row, std::uint16_t o) { return row.ordinal < o; });
  return found != end && found->ordinal == ordinal ? found->name : nullptr;
}

}  // namespace

std::string library_part(std::string_view dll_name) {
  std::string name = lower(dll_name);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (extension == "dll" || extension == "ocx" || extension == "sys") name.resize(dot);
  }
  return name;
}

std::string ordinal_name(std::string_view dll_name, std::uint16_t ordinal) {
  const std::string name = lower(dll_name);
  const char* found = nullptr;
  if (name == "ws2_32.dll" || name == "wsock32.dll") {
    found = table_name(imphash_tables::socket_ordinals, imphash_tables::socket_ordinals_count, ordinal);
  } else if (name == "oleaut32.dll") {
    found = table_name(imphash_tables::oleaut32_ordinals, imphash_tables::oleaut32_ordinals_count, ordinal);
  }
  return found != nullptr ? std::string(found) : "ord" + std::to_string(ordinal);
}

bool valid_dll_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) return false;
    if (std::string_view("\"*<>?|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool valid_function_name(std::string_view name) {
  // The characters of a function name, as a table of the 256 byte values.
  static constexpr auto allowed = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
      table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("._?@$()<>").find(static_cast<char>(c)) != std::string_view::npos;
    }
    return table;
  }();
  if (name.empty()) return false;
  for (const char c : name) {
    if (!allowed[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

}  // namespace imphash_rules

namespace {

constexpr std::uint32_t descriptor_size = 20;  // IMAGE_IMPORT_DESCRIPTOR
constexpr std::size_t dll_name_limit = 256;
constexpr std::size_t function_name_limit = 512;

// The DLL name at rva when it is a library name by the rule above.
std::optional<std::string_view> dll_name_at(const ImageMap& image, std::uint32_t rva) {
  const ImagePlace place = image.place(rva);
  if (place.at == nullptr) return std::nullopt;
  const std::ptrdiff_t length = text_length(place.at, std::min<std::size_t>(dll_name_limit, place.raw_left));
  if (length < 0 || static_cast<std::size_t>(length) >= std::min<std::size_t>(dll_name_limit, place.raw_left))
    return std::nullopt;
  const std::string_view name(reinterpret_cast<const char*>(place.at), static_cast<std::size_t>(length));
  if (!imphash_rules::valid_dll_name(name)) return std::nullopt;
  return name;
}

// The function name of an entry by name: its hint/name record at rva.
std::optional<std::string_view> function_name_at(const ImageMap& image, std::uint32_t rva) {
  const ImagePlace place = image.place(rva);
  if (place.at == nullptr || place.raw_left <= 2) return std::nullopt;
  const std::uint8_t* text = place.at + 2;
  const std::size_t length = bounded_text_length(text, std::min<std::size_t>(function_name_limit, place.raw_left - 2));
  const std::string_view name(reinterpret_cast<const char*>(text), length);
  if (!imphash_rules::valid_function_name(name)) return std::nullopt;
  return name;
}

}  // namespace

std::optional<ImphashRecord> walk_imphash(const ImageMap& image) {
  const std::uint32_t directory = image.directory_rva(1);
  if (directory == 0) return std::nullopt;
  ImphashRecord record;
  Md5 md5_state;
  const std::uint32_t width = image.layout.thunk_size;
  const std::uint64_t ordinal_flag = image.layout.ordinal_flag;
  // The bits between the 16-bit ordinal and the flag.
  const std::uint64_t between = (ordinal_flag - 1) & ~std::uint64_t{0xFFFF};
  std::string entry;
  ArrayReader descriptors(image, directory, descriptor_size);
  for (;;) {
    out_work(1);
    const std::uint8_t* d = descriptors.next();
    if (d == nullptr) break;
    const std::uint32_t name_rva = load_field(d, &IMAGE_IMPORT_DESCRIPTOR::Name);
    if (name_rva == 0) {
      for (std::uint32_t k = 0; k < descriptor_size; ++k) record.terminator_not_all_zero |= d[k] != 0;
      break;
    }
    const std::optional<std::string_view> dll = dll_name_at(image, name_rva);
    if (!dll) continue;
    const std::uint32_t original = load_field(d, &IMAGE_IMPORT_DESCRIPTOR::OriginalFirstThunk);
    const std::uint32_t table = original != 0 && image.at(original, width) != nullptr
                                    ? original
                                    : load_field(d, &IMAGE_IMPORT_DESCRIPTOR::FirstThunk);
    // ",library." then the function: the comma is left out before the first.
    entry.assign(1, ',');
    entry += imphash_rules::library_part(*dll);
    entry += '.';
    const std::size_t prefix = entry.size();
    bool counted = false;
    ArrayReader entries(image, table, width);
    for (;;) {
      out_work(1);
      const std::uint8_t* p = entries.next();
      if (p == nullptr) break;
      const std::uint64_t value = width == 8 ? load_u64(p) : load_u32(p);
      if (value == 0) break;
      entry.resize(prefix);
      const ImportEntry decoded = decode_import_entry(image.layout, value);
      if (decoded.by_ordinal) {
        if (value & between) continue;
        entry += imphash_rules::ordinal_name(*dll, decoded.ordinal);
      } else {
        const std::optional<std::string_view> name = function_name_at(image, decoded.hint_name_rva);
        if (!name) continue;
        entry += *name;
      }
      char* const text = entry.data() + (record.functions != 0 ? 0 : 1);
      for (char* c = entry.data() + prefix; c != entry.data() + entry.size(); ++c) {
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
      }
      const std::size_t length = entry.size() - (text - entry.data());
      md5_state.update(reinterpret_cast<const std::uint8_t*>(text), length);
      out_work(length);
      ++record.functions;
      counted = true;
    }
    if (counted) ++record.libraries;
  }
  if (record.functions != 0) record.hash = md5_hex(md5_state.final());
  return record;
}
