// SPDX-License-Identifier: MIT
// The tables of one image that the closure needs, read through the image
// view's checked readers while the file is the current view.
//
// Addresses are translated as the loader lays the file out: an RVA inside a
// section's raw data is read there, one below SizeOfHeaders from the headers;
// anything else is unreadable. Every loop stops where the view ends, each
// step is charged to the budget in force, and the bytes kept are counted
// against an allowance that grows with the file's size, so that tables that
// point at each other many times over cannot make the tables larger than a
// small multiple of the file.
#include "module_tables.h"

#include <algorithm>

#include "image_view.h"
#include "nt_layout.h"
#include "output.h"
#include "pe_format.h"

namespace {

// The longest texts kept: a module or function name, a forwarder.
constexpr std::size_t name_limit = 1 << 16;
constexpr std::size_t forwarder_limit = 1 << 12;

// Where an RVA lies as the loader lays the image out: in a section's raw
// data (mapped from PointerToRawData rounded down to 512 bytes, which packers
// lean on), in the zero-filled rest of a section past its raw data and
// inside its VirtualSize, in the headers, or nowhere. Each section looked at
// counts as work, since a table of 65,535 sections makes every lookup long.
struct Place {
  const std::uint8_t* at = nullptr;  // in raw data or the headers
  std::uint32_t left = 0;            // the bytes from the RVA to the end of that raw data or zero-filled part
  bool zeros = false;                // in a zero-filled part
  bool found() const { return at != nullptr || zeros; }
};

class ImageMap {
 public:
  ImageMap(const std::uint8_t* base, const std::uint8_t* sections, unsigned count, std::uint32_t size_of_headers,
           std::uint32_t file_alignment, std::uint32_t section_alignment)
      : base_(base), sections_(sections), count_(count), size_of_headers_(size_of_headers),
        file_alignment_(usable(file_alignment) ? file_alignment : 1),
        section_alignment_(usable(section_alignment) ? section_alignment : 1) {}

  Place place(std::uint32_t rva) const {
    for (unsigned i = 0; i < count_; ++i) {
      const std::uint8_t* header = sections_ + i * sizeof(IMAGE_SECTION_HEADER);
      const std::uint32_t address = load_field(header, &IMAGE_SECTION_HEADER::VirtualAddress);
      const std::uint32_t virtual_size = load_field(header, &IMAGE_SECTION_HEADER::VirtualSize);
      // The raw data mapped: SizeOfRawData rounded up to FileAlignment, but
      // no more than the section's VirtualSize rounded up to SectionAlignment.
      std::uint64_t raw_size = round_up(load_field(header, &IMAGE_SECTION_HEADER::SizeOfRawData), file_alignment_);
      if (virtual_size != 0) raw_size = std::min(raw_size, round_up(virtual_size, section_alignment_));
      raw_size = std::min<std::uint64_t>(raw_size, 0xFFFFFFFFu);
      const Region raw{advance(base_, load_field(header, &IMAGE_SECTION_HEADER::PointerToRawData) & ~0x1FFu),
                       address, static_cast<std::uint32_t>(raw_size)};
      if (raw.holds(rva)) {
        out_work(i + 1);
        return {raw.at(rva), static_cast<std::uint32_t>(raw_size) - (rva - address), false};
      }
      if (Region{nullptr, address, virtual_size}.holds(rva)) {
        out_work(i + 1);
        return {nullptr, virtual_size - (rva - address), true};
      }
    }
    out_work(count_ + 1);
    if (rva < size_of_headers_) return {advance(base_, rva), size_of_headers_ - rva, false};
    return {};
  }

  // An alignment that the rounding follows: a power of two from 512 to 64 KiB
  // for files, up to 1 GiB for sections; any other leaves sizes as they are.
  static bool usable(std::uint32_t alignment) {
    return alignment >= 512 && alignment <= (1u << 30) && (alignment & (alignment - 1)) == 0;
  }

 private:
  static std::uint64_t round_up(std::uint32_t size, std::uint32_t alignment) {
    return (std::uint64_t{size} + alignment - 1) / alignment * alignment;
  }
  const std::uint8_t* base_;
  const std::uint8_t* sections_;
  unsigned count_;
  std::uint32_t size_of_headers_;
  std::uint32_t file_alignment_;
  std::uint32_t section_alignment_;
};

class Reader {
 public:
  Reader(const ImageMap& map, ModuleTables& tables, std::uint32_t length)
      : map_(map), tables_(tables), allowance_(2 * std::uint64_t{length} + (1u << 20)) {}

  // Takes `bytes` of the allowance; false (and the tables incomplete) when
  // it is spent.
  bool spend(std::uint64_t bytes) {
    if (bytes > allowance_) return stop("tables larger than the file can hold");
    allowance_ -= bytes;
    return true;
  }
  bool stop(const char* why) {
    tables_.incomplete = true;
    if (tables_.error == nullptr) tables_.error = why;
    return false;
  }

  // The little-endian value of `width` bytes at `rva`: the file's bytes in
  // raw data, zeros past it; false when the RVA lies nowhere or the view
  // ends first.
  bool value(std::uint32_t rva, unsigned width, std::uint64_t& out) {
    const Place place = map_.place(rva);
    if (!place.found()) return false;
    out = 0;
    if (place.zeros) return true;
    const unsigned from_file = place.left < width ? place.left : width;
    if (!is_readable(place.at, from_file)) return false;
    for (unsigned i = 0; i < from_file; ++i) out |= std::uint64_t{place.at[i]} << (8 * i);
    return true;
  }
  // How many zero bytes the image holds from `rva` on, as far as its
  // zero-filled part goes (0 outside one).
  std::uint32_t zeros_from(std::uint32_t rva) const {
    const Place place = map_.place(rva);
    return place.zeros ? place.left : 0;
  }
  bool u32(std::uint32_t rva, std::uint32_t& out) {
    std::uint64_t v;
    if (!value(rva, 4, v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }

  // The zero-terminated text at `rva`, at most `limit` bytes (a text that
  // reaches the end of its raw data ends there, as the zeros after it end
  // it); false when it lies nowhere, the view ends first or it is longer.
  bool text(std::uint32_t rva, std::size_t limit, std::string& out) {
    const Place place = map_.place(rva);
    out.clear();
    if (!place.found()) return false;
    if (place.zeros) return true;
    const std::size_t span = place.left < limit + 1 ? place.left : limit + 1;
    const std::ptrdiff_t length = text_length(place.at, span);
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) == span && (span != place.left || span > limit)) return false;
    out.assign(reinterpret_cast<const char*>(place.at), static_cast<std::size_t>(length));
    return true;
  }

  // One name table (entries of `layout`'s width) into `module`; `to_rva`
  // turns an entry's hint/name address into an RVA.
  template <class ToRva>
  bool functions(const NtLayout& layout, std::uint32_t table, ImportedModule& module, ToRva to_rva) {
    for (std::uint32_t entry = table;; entry += layout.thunk_size) {
      out_work(1);
      std::uint64_t value;
      if (!this->value(entry, layout.thunk_size, value)) return stop("a name table runs off the file");
      if (value == 0) return true;
      ImportedFunction function;
      const ImportEntry decoded = decode_import_entry(layout, value);
      if (decoded.by_ordinal) {
        function.by_ordinal = true;
        function.ordinal = decoded.ordinal;
      } else if (!text(to_rva(value) + 2, name_limit, function.name)) {
        return stop("a function name lies outside the file or is too long");
      }
      if (!spend(sizeof(ImportedFunction) + function.name.size())) return false;
      module.functions.push_back(std::move(function));
    }
  }

 private:
  const ImageMap& map_;
  ModuleTables& tables_;
  std::uint64_t allowance_;
};

struct Directory {
  std::uint32_t rva, size;
};

// A data directory; one at or past NumberOfRvaAndSizes is not there, as
// the loader sees it (whatever bytes the header holds in its place).
Directory directory(const std::uint8_t* nt, const NtLayout& layout, unsigned index) {
  if (index >= load_nt(nt, layout.NumberOfRvaAndSizes)) return {0, 0};
  const std::uint8_t* entry = nt + layout.data_directories + index * sizeof(IMAGE_DATA_DIRECTORY);
  return {load_field(entry, &IMAGE_DATA_DIRECTORY::VirtualAddress), load_field(entry, &IMAGE_DATA_DIRECTORY::Size)};
}

// The fields of the descriptors, by their offsets.
constexpr std::uint32_t import_original_first_thunk = 0, import_name = 12, import_first_thunk = 16;
constexpr std::uint32_t delay_attributes = 0, delay_name = 4, delay_name_table = 16;

void read_imports(const NtLayout& layout, Directory dir, Reader& reader, ModuleTables& tables) {
  if (dir.rva == 0) return;
  for (std::uint32_t descriptor = dir.rva;; descriptor += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    out_work(1);
    std::uint32_t name, original, first;
    if (!reader.u32(descriptor + import_name, name) ||
        !reader.u32(descriptor + import_original_first_thunk, original) ||
        !reader.u32(descriptor + import_first_thunk, first)) {
      reader.stop("the import directory runs off the file");
      return;
    }
    if (name == 0) return;
    ImportedModule module;
    if (!reader.text(name, name_limit, module.name)) {
      reader.stop("a module name lies outside the file or is too long");
      return;
    }
    if (!reader.spend(sizeof(ImportedModule) + module.name.size())) return;
    // Images without a name table (OriginalFirstThunk 0) keep the same
    // entries in the address table.
    const bool whole = reader.functions(layout, original != 0 ? original : first, module,
                                        [](std::uint64_t value) { return hint_name_rva(value); });
    tables.imports.push_back(std::move(module));
    if (!whole) return;
  }
}

// The delay-load table. A descriptor without the RVA bit in Attributes holds
// virtual addresses, but some linkers mixed both forms: as the loader does,
// a value is taken as a virtual address only when it lies inside the image
// once ImageBase is taken off, and as an RVA otherwise.
void read_delay_imports(const NtLayout& layout, const std::uint8_t* nt, Directory dir, Reader& reader,
                        ModuleTables& tables) {
  if (dir.rva == 0) return;
  const std::uint64_t image_base = load_nt(nt, layout.ImageBase);
  const std::uint64_t image_size = load_nt(nt, layout.SizeOfImage);
  for (std::uint32_t descriptor = dir.rva;; descriptor += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
    out_work(1);
    std::uint32_t attributes, name, name_table;
    if (!reader.u32(descriptor + delay_name, name) || !reader.u32(descriptor + delay_attributes, attributes) ||
        !reader.u32(descriptor + delay_name_table, name_table)) {
      reader.stop("the delay-load directory runs off the file");
      return;
    }
    if (name == 0) return;
    const bool rva_form = (attributes & 1) != 0;
    const auto to_rva = [&](std::uint64_t value) {
      if (!rva_form && value >= image_base && value - image_base < image_size) {
        return static_cast<std::uint32_t>(value - image_base);
      }
      return static_cast<std::uint32_t>(value);
    };
    ImportedModule module;
    module.delay = true;
    if (!reader.text(to_rva(name), name_limit, module.name)) {
      reader.stop("a delay-loaded module name lies outside the file or is too long");
      return;
    }
    if (!reader.spend(sizeof(ImportedModule) + module.name.size())) return;
    const bool whole = reader.functions(layout, to_rva(name_table), module, [&](std::uint64_t value) {
      return rva_form ? hint_name_rva(value) : to_rva(value);
    });
    tables.imports.push_back(std::move(module));
    if (!whole) return;
  }
}

void read_exports(Directory dir, Reader& reader, ModuleTables& tables) {
  if (dir.rva == 0) return;
  std::uint32_t function_count, name_count, addresses, names, ordinals;
  if (!reader.u32(dir.rva + 16, tables.ordinal_base) || !reader.u32(dir.rva + 20, function_count) ||
      !reader.u32(dir.rva + 24, name_count) || !reader.u32(dir.rva + 28, addresses) ||
      !reader.u32(dir.rva + 32, names) || !reader.u32(dir.rva + 36, ordinals)) {
    reader.stop("the export directory lies outside the file");
    return;
  }
  const Region own{nullptr, dir.rva, dir.size};
  for (std::uint32_t slot = 0; slot < function_count; ++slot) {
    out_work(1);
    // A stretch of the table in a zero-filled part holds unused slots only;
    // it is passed in one step.
    if (const std::uint32_t zeros = reader.zeros_from(addresses + 4 * slot); zeros >= 4) {
      slot += std::min(zeros / 4, function_count - slot) - 1;
      continue;
    }
    std::uint32_t address;
    if (!reader.u32(addresses + 4 * slot, address)) {
      reader.stop("the export address table runs off the file");
      break;
    }
    if (address == 0) continue;
    std::string forwarder;
    // A forwarder that cannot be read leads nowhere: its slot counts as unused.
    if (own.holds(address) &&
        (!reader.text(address, forwarder_limit, forwarder) || !reader.spend(32 + forwarder.size()))) {
      continue;
    }
    if (slot >= tables.used_slots.size()) {
      if (!reader.spend((slot + 1 - tables.used_slots.size()) / 8 + 1)) break;
      tables.used_slots.resize(std::size_t{slot} + 1, false);
    }
    tables.used_slots[slot] = true;
    if (own.holds(address)) tables.forwarders.emplace(slot, std::move(forwarder));
  }
  for (std::uint32_t i = 0; i < name_count; ++i) {
    out_work(1);
    std::uint32_t name;
    std::uint64_t slot;
    if (!reader.u32(names + 4 * i, name) || !reader.value(ordinals + 2 * i, 2, slot)) {
      reader.stop("the export name table runs off the file");
      return;
    }
    std::string text;
    if (!reader.text(name, name_limit, text)) continue;  // a name that cannot be read names nothing
    if (!reader.spend(48 + text.size())) return;
    tables.export_names.emplace(std::move(text), static_cast<std::uint32_t>(slot));
  }
}

}  // namespace

ExportSlot ModuleTables::by_name(const std::string& name) const {
  const auto it = export_names.find(name);
  if (it == export_names.end() || it->second >= used_slots.size() || !used_slots[it->second]) return {};
  ExportSlot found{true, it->second, nullptr};
  const auto forwarder = forwarders.find(it->second);
  if (forwarder != forwarders.end()) found.forwarder = &forwarder->second;
  return found;
}

ExportSlot ModuleTables::by_ordinal(std::uint32_t ordinal) const {
  const std::uint32_t slot = ordinal - ordinal_base;
  if (ordinal < ordinal_base || slot >= used_slots.size() || !used_slots[slot]) return {};
  ExportSlot found{true, slot, nullptr};
  const auto forwarder = forwarders.find(slot);
  if (forwarder != forwarders.end()) found.forwarder = &forwarder->second;
  return found;
}

namespace {

// The NT headers and the section table of the image at base, or null after
// setting the tables' error.
const std::uint8_t* probe_image(const std::uint8_t* base, ModuleTables& tables, const NtLayout*& layout,
                                unsigned& section_count, const std::uint8_t*& sections) {
  if (!is_readable(base, sizeof(IMAGE_DOS_HEADER)) ||
      load_field(base, &IMAGE_DOS_HEADER::e_magic) != pe::mz_magic) {
    tables.error = "not a DOS-stub";
    return nullptr;
  }
  const std::uint8_t* nt = advance(base, load_field(base, &IMAGE_DOS_HEADER::e_lfanew));
  layout = probe_nt_headers(nt);
  if (layout == nullptr) {
    tables.error = "not enough space for PE headers";
    return nullptr;
  }
  if (load_field(nt, &IMAGE_NT_HEADERS32::Signature) != pe::pe_signature) {
    tables.error = "not a PE file";
    return nullptr;
  }
  section_count = load_field(nt + nt_file_header, &IMAGE_FILE_HEADER::NumberOfSections);
  // The section table follows the optional header of the size that the
  // file header gives, as the loader finds it (packers shrink or grow it).
  sections = nt + nt_optional_header + load_field(nt + nt_file_header, &IMAGE_FILE_HEADER::SizeOfOptionalHeader);
  if (!is_readable(sections, std::size_t{section_count} * sizeof(IMAGE_SECTION_HEADER)) && section_count != 0) {
    tables.error = "not enough space for section headers";
    return nullptr;
  }
  return nt;
}

}  // namespace

void read_module_tables(const std::uint8_t* base, std::uint32_t length, ModuleTables& tables) {
  tables.size = length;
  const NtLayout* layout = nullptr;
  unsigned section_count = 0;
  const std::uint8_t* sections = nullptr;
  const std::uint8_t* nt = probe_image(base, tables, layout, section_count, sections);
  if (nt == nullptr) return;
  tables.image = true;
  tables.machine = load_field(nt + nt_file_header, &IMAGE_FILE_HEADER::Machine);
  tables.layout = layout->kind == LayoutKind::pe32plus ? 64 : 32;
  const ImageMap map(base, sections, section_count, static_cast<std::uint32_t>(load_nt(nt, layout->SizeOfHeaders)),
                     static_cast<std::uint32_t>(load_nt(nt, layout->FileAlignment)),
                     static_cast<std::uint32_t>(load_nt(nt, layout->SectionAlignment)));
  Reader reader(map, tables, length);
  read_imports(*layout, directory(nt, *layout, pe::IMAGE_DIRECTORY_ENTRY_IMPORT), reader, tables);
  read_delay_imports(*layout, nt, directory(nt, *layout, pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT), reader, tables);
  read_exports(directory(nt, *layout, pe::IMAGE_DIRECTORY_ENTRY_EXPORT), reader, tables);
}

// --- The API set schema -----------------------------------------------------
//
// Version 6 of the schema, all offsets from the start of the namespace and
// names in UTF-16LE with their lengths in bytes:
//   namespace: Version, Size, Flags, Count, EntryOffset, HashOffset, HashFactor
//   entry (24 bytes): Flags, NameOffset, NameLength, HashedLength, ValueOffset, ValueCount
//   value (20 bytes): Flags, NameOffset, NameLength, ValueOffset, ValueLength
// HashedLength covers the contract's name up to its last '-'. The value whose
// NameLength is 0 is the default host; the others name the importing
// modules for which another host stands in.

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The UTF-16LE text of `bytes` bytes at `offset` of the schema, in lower
// case, each code unit outside ASCII as '?'; false when it is not inside.
bool schema_text(const std::uint8_t* schema, std::uint32_t schema_size, std::uint32_t offset, std::uint32_t bytes,
                 std::string& out) {
  if (offset > schema_size || bytes > schema_size - offset || bytes % 2 != 0 || bytes > 2 * name_limit) return false;
  out.clear();
  for (std::uint32_t i = 0; i < bytes; i += 2) {
    std::uint16_t unit;
    if (!read_u16(advance(schema, std::int64_t{offset} + i), unit)) return false;
    out.push_back(unit < 0x80 ? lower(static_cast<char>(unit)) : '?');
  }
  out_work(bytes);
  return true;
}

}  // namespace

std::string apiset_key(const std::string& name) {
  std::string key;
  key.reserve(name.size());
  for (char c : name) key.push_back(lower(c));
  if (key.size() >= 4 && key.compare(key.size() - 4, 4, ".dll") == 0) key.resize(key.size() - 4);
  const std::size_t dash = key.rfind('-');
  if (dash != std::string::npos) key.resize(dash);
  return key;
}

std::unordered_map<std::string, std::string> read_apiset_schema(const std::uint8_t* base, std::uint32_t length) {
  std::unordered_map<std::string, std::string> hosts;
  ModuleTables probe;
  const NtLayout* layout = nullptr;
  unsigned section_count = 0;
  const std::uint8_t* sections = nullptr;
  if (probe_image(base, probe, layout, section_count, sections) == nullptr) return hosts;
  const std::uint8_t* schema = nullptr;
  std::uint32_t schema_size = 0;
  for (unsigned i = 0; i < section_count; ++i) {
    const std::uint8_t* header = sections + i * sizeof(IMAGE_SECTION_HEADER);
    if (std::memcmp(field_at(header, &IMAGE_SECTION_HEADER::Name), ".apiset\0", 8) != 0) continue;
    schema = advance(base, load_field(header, &IMAGE_SECTION_HEADER::PointerToRawData));
    schema_size = load_field(header, &IMAGE_SECTION_HEADER::SizeOfRawData);
    break;
  }
  if (schema == nullptr) return hosts;
  schema_size = static_cast<std::uint32_t>(std::min<std::size_t>(schema_size, readable_bytes(schema)));
  std::uint32_t version, count, entries;
  if (!read_u32(schema, version) || version != 6 || !read_u32(advance(schema, 12), count) ||
      !read_u32(advance(schema, 16), entries)) {
    return hosts;
  }
  std::uint64_t allowance = 2 * std::uint64_t{length} + (1u << 20);
  for (std::uint32_t i = 0; i < count; ++i) {
    out_work(1);
    const std::uint64_t at = entries + 24 * std::uint64_t{i};
    if (at + 24 > schema_size) break;
    const std::uint8_t* entry = advance(schema, static_cast<std::int64_t>(at));
    const std::uint32_t name_offset = load_u32(advance(entry, 4));
    const std::uint32_t hashed_length = load_u32(advance(entry, 12));
    const std::uint32_t value_offset = load_u32(advance(entry, 16));
    const std::uint32_t value_count = load_u32(advance(entry, 20));
    std::string name;
    if (!schema_text(schema, schema_size, name_offset, hashed_length, name)) continue;
    // The default host: the first value without an importing module's name.
    std::string host;
    for (std::uint32_t v = 0; v < value_count; ++v) {
      out_work(1);
      const std::uint64_t value_at = value_offset + 20 * std::uint64_t{v};
      if (value_at + 20 > schema_size) break;
      const std::uint8_t* value = advance(schema, static_cast<std::int64_t>(value_at));
      if (load_u32(advance(value, 8)) != 0) continue;
      schema_text(schema, schema_size, load_u32(advance(value, 12)), load_u32(advance(value, 16)), host);
      break;
    }
    if (host.empty()) continue;  // a contract without a host resolves to nothing
    if (name.size() + host.size() + 64 > allowance) break;
    allowance -= name.size() + host.size() + 64;
    hosts.emplace(std::move(name), std::move(host));
  }
  return hosts;
}
