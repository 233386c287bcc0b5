// SPDX-License-Identifier: MIT
// The import directory as the imphash walk reads it (imphash.cpp): the
// descriptors from data directory 1 up to the first whose Name is 0 or that
// does not lie in the file; of each, the name table (OriginalFirstThunk when
// it is set and lies in the file, else FirstThunk) up to a zero entry or the
// end of the file's data. Unlike the hash, the descriptors whose DLL name is
// no name are read too: their functions still count as symbols.
//
// A DLL name is no name when it does not lie in the file, is empty, is not
// zero-terminated within 256 bytes, or holds a byte below 0x20 or above 0x7E
// or one of " * < > ? |. A function name (after the 2-byte hint, cut at 512
// bytes) is no name when it does not lie in the file, is empty, or holds a
// character other than letters, digits and . _ ? @ $ ( ) < >.
//
// The work: this walk is taken with the imphash walk (analysis.cpp), which
// reads the same descriptors, tables and names and charges each step to the
// report's budget. Charged again here, the same steps would count twice and
// a file that points many descriptors at one long table would be cut where
// the report without these checks was not. So only what the hash does not
// read is charged here: the tables and names of the descriptors whose DLL
// name is no name, which the hash leaves out. A walk ahead on a thread of
// its own counts the other steps as well, so that its cap and its calling
// off bound it before the hash is known to have finished, and tells how many
// they were; what the report charges is the rest.
#include "import_checks.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "image_map.h"
#include "imphash.h"
#include "budget.h"

namespace {

using imphash_rules::function_name_limit;

constexpr std::uint32_t descriptor_size = sizeof(IMAGE_IMPORT_DESCRIPTOR);

// The work of a step: charged when the hash does not read it, else counted
// in *shared when the walk counts those steps too.
[[gnu::always_inline]] inline void step_work(std::uint64_t units, bool charged, std::uint64_t* shared) {
  if (charged) {
    out_work(units);
  } else if (shared != nullptr) {
    out_work(units);
    *shared += units;
  }
}

// Whether the DLL name at rva is one by the hash's rule: the hash reads it,
// so it is the hash's work.
bool dll_name_valid(const ImageMap& image, std::uint32_t rva, std::uint64_t* shared) {
  const std::optional<std::string_view> name = imphash_rules::dll_name_at(image, rva);
  if (name) step_work(name->size(), false, shared);
  return name.has_value();
}

// The bytes of a function name, as a table of the 256 byte values, by the
// imphash rule (a name of each byte alone); the zero byte ends a name.
const std::array<bool, 256> function_name_bytes = [] {
  std::array<bool, 256> table{};
  for (int c = 1; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    table[c] = imphash_rules::valid_function_name(std::string_view(&byte, 1));
  }
  return table;
}();

// The function name of an entry by name, none when it is no name: one pass
// that ends at the zero byte, at the limit, or at the first byte that no
// name has. `charged`: whether the hash leaves the name out (see above).
std::optional<std::string_view> function_name_at(PlaceCache& placer, std::uint32_t rva, bool charged,
                                                 std::uint64_t* shared) {
  const ImagePlace place = placer.place(rva);
  if (place.at == nullptr || place.raw_left <= 2) return std::nullopt;
  const std::uint8_t* text = place.at + 2;
  const std::size_t limit = std::min<std::size_t>(function_name_limit, place.raw_left - 2);
  std::size_t length = 0;
  // Eight bytes a step while they are all bytes of a name, then byte by byte.
  while (limit - length >= 8) {
    const std::uint8_t* b = text + length;
    const bool all = function_name_bytes[b[0]] & function_name_bytes[b[1]] & function_name_bytes[b[2]] &
                     function_name_bytes[b[3]] & function_name_bytes[b[4]] & function_name_bytes[b[5]] &
                     function_name_bytes[b[6]] & function_name_bytes[b[7]];
    if (!all) break;
    length += 8;
  }
  while (length < limit && function_name_bytes[text[length]]) ++length;
  step_work(length, charged, shared);
  if (length == 0 || (length < limit && text[length] != 0)) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(text), length);
}

}  // namespace

std::optional<ImportChecksRecord> walk_import_checks(const ImageMap& image, std::uint64_t* shared) {
  const std::uint32_t directory = image.directory_rva(1);
  if (directory == 0) return std::nullopt;
  ImportChecksRecord record;
  const std::uint32_t width = image.layout.thunk_size;
  PlaceCache placer(image);
  ArrayReader descriptors(image, directory, descriptor_size);
  for (std::uint32_t index = 0;; ++index) {
    step_work(1, false, shared);
    const std::uint8_t* d = descriptors.next();
    if (d == nullptr) break;
    const ImportDescriptorSite site{index, static_cast<std::uint64_t>(d - image.base)};
    const std::uint32_t name_rva = load_field(d, &IMAGE_IMPORT_DESCRIPTOR::Name);
    if (name_rva == 0) {
      if (std::any_of(d, d + descriptor_size, [](std::uint8_t b) { return b != 0; }))
        record.terminator_not_all_zero = site;
      break;
    }
    // A descriptor that the hash leaves out: its table is this walk's alone.
    const bool charged = !dll_name_valid(image, name_rva, shared);
    if (charged) record.invalid_dll_names.push_back({site, name_rva});
    const std::uint32_t original = load_field(d, &IMAGE_IMPORT_DESCRIPTOR::OriginalFirstThunk);
    const std::uint32_t table = original != 0 && image.at(original, width) != nullptr
                                    ? original
                                    : load_field(d, &IMAGE_IMPORT_DESCRIPTOR::FirstThunk);
    ImportNameFaults faults{site, 0, 0};
    ArrayReader entries(image, table, width);
    for (std::uint32_t entry = 0;; ++entry) {
      step_work(1, charged, shared);
      const std::uint8_t* p = entries.next();
      if (p == nullptr) break;
      const std::uint64_t value = width == 8 ? load_u64(p) : load_u32(p);
      if (value == 0) break;
      const ImportEntry decoded = decode_import_entry(image.layout, value);
      if (decoded.by_ordinal) {
        if (decoded.ordinal != 0) ++record.symbols;
        continue;
      }
      const std::optional<std::string_view> name = function_name_at(placer, decoded.hint_name_rva, charged, shared);
      if (!name) {
        if (faults.count++ == 0) faults.first_entry = entry;
        continue;
      }
      if (record.symbols++ < loader_api_symbol_limit) {
        if (name->starts_with("LoadLibrary")) record.load_library = true;
        if (name->starts_with("GetProcAddress")) record.get_proc_address = true;
      }
    }
    if (faults.count != 0) record.invalid_names.push_back(faults);
  }
  return record;
}
