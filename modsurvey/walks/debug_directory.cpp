// SPDX-License-Identifier: MIT
// The data of an entry is taken at AddressOfRawData when that is set and
// lies in the file, else at PointerToRawData when that lies in the file;
// the entry says which. Linkers set both to the same bytes, so when both are
// set and differ, the entry says that too.
#include "debug_directory.h"

#include <algorithm>
#include <cstring>

#include "image_map.h"
#include "budget.h"

namespace {

// Turns an image's debug directory into one record per readable entry. The walk takes the entries
// in order, settles where each one's data lies and how many bytes of it are present, and only then
// decodes the payload, because the decoders check their reads against that number. Paths in the
// records are views into the image's own bytes, so those bytes must outlive the records.
constexpr std::uint32_t entry_size = 28;  // IMAGE_DEBUG_DIRECTORY
constexpr std::uint32_t type_codeview = 2;
constexpr std::uint32_t type_repro = 16;
constexpr std::uint32_t type_ex_dll_characteristics = 20;
constexpr std::uint32_t rsds = 0x53445352, nb10 = 0x3031424E, mtoc = 0x434F544D;

// The position in the array is the type number, so the order is fixed: 2 gives CODEVIEW, 16 REPRO,
// 20 EX_DLLCHARACTERISTICS.
constexpr const char* type_names[] = {
    "UNKNOWN",     "COFF",      "CODEVIEW", "FPO",  "MISC",  "EXCEPTION", "FIXUP",
    "OMAP_TO_SRC", "OMAP_FROM_SRC", "BORLAND", "RESERVED10", "CLSID", "VC_FEATURE", "POGO",
    "ILTCG",       "MPX",       "REPRO",    "EMBEDDED_PORTABLE_PDB", "SPGO", "PDBCHECKSUM",
    "EX_DLLCHARACTERISTICS"};

std::string_view path_from(const std::uint8_t* data, std::uint32_t available, std::uint32_t start) {
  // Keeps the subtraction below from wrapping: 24 bytes available with start 24 leave no text, so
  // the path is empty.
  if (available <= start) return {};
  const std::uint8_t* text = data + start;
  const std::size_t n = available - start;
  const void* zero = std::memchr(text, 0, n);
  const std::size_t length = zero != nullptr ? static_cast<const std::uint8_t*>(zero) - text : n;
  out_work(length);
  return std::string_view(reinterpret_cast<const char*>(text), length);
}

// Each format's fixed part must be present before it is read, for RSDS 4 + 16 + 4 = 24 bytes with
// the path after them. A known signature with too few bytes gives none, and fields a format lacks
// stay zero, as age does for MTOC.
std::optional<CodeViewRecord> codeview_at(const std::uint8_t* data, std::uint32_t available) {
  if (available < 4) return std::nullopt;
  CodeViewRecord cv{};
  cv.signature = load_u32(data);
  if (cv.signature == rsds && available >= 24) {
    std::memcpy(cv.guid, data + 4, 16);
    cv.age = load_u32(data + 20);
    cv.path = path_from(data, available, 24);
  } else if (cv.signature == nb10 && available >= 16) {
    cv.nb10_offset = load_u32(data + 4);
    cv.nb10_signature = load_u32(data + 8);
    cv.age = load_u32(data + 12);
    cv.path = path_from(data, available, 16);
  } else if (cv.signature == mtoc && available >= 20) {
    std::memcpy(cv.guid, data + 4, 16);
    cv.path = path_from(data, available, 20);
  } else {
    return std::nullopt;
  }
  return cv;
}

}  // namespace

const char* debug_type_name(std::uint32_t type) {
  return type < std::size(type_names) ? type_names[type] : nullptr;
}

std::optional<DebugRecord> walk_debug_directory(const ImageMap& image) {
  const std::uint32_t directory = image.directory_rva(6);
  if (directory == 0) return std::nullopt;
  DebugRecord record;
  record.size = image.directory_size(6);
  // A size of 60 gives 2 entries and a remainder of 4, which is reported but not read.
  record.remainder = record.size % entry_size;
  const std::uint32_t count = record.size / entry_size;
  const std::uint32_t view = view_size();
  ArrayReader entries(image, directory, entry_size);
  for (std::uint32_t i = 0; i < count; ++i) {
    out_work(1);
    const std::uint8_t* e = entries.next();
    if (e == nullptr) {
      record.unreadable_entry = i;
      break;
    }
    DebugEntryRecord entry{};
    entry.index = i;
    entry.Characteristics = load_u32(e);
    entry.TimeDateStamp = load_u32(e + 4);
    entry.MajorVersion = load_u16(e + 8);
    entry.MinorVersion = load_u16(e + 10);
    entry.Type = load_u32(e + 12);
    entry.SizeOfData = load_u32(e + 16);
    entry.AddressOfRawData = load_u32(e + 20);
    entry.PointerToRawData = load_u32(e + 24);
    const std::uint8_t* data = nullptr;
    if (entry.AddressOfRawData != 0) {
      const ImagePlace place = image.place(entry.AddressOfRawData);
      if (place.at != nullptr) {
        entry.source = DebugDataSource::address;
        data = place.at;
        entry.data_available = std::min(entry.SizeOfData, place.raw_left);
        entry.data_offset = static_cast<std::uint32_t>(place.at - image.base);
      }
    }
    // The strict bound leaves at least one byte before the view's end: in a view of 512 bytes,
    // pointer 496 with SizeOfData 64 has 16 available.
    if (data == nullptr && entry.PointerToRawData != 0 && entry.PointerToRawData < view) {
      entry.source = DebugDataSource::pointer;
      data = image.base + entry.PointerToRawData;
      entry.data_available = std::min(entry.SizeOfData, view - entry.PointerToRawData);
      entry.data_offset = entry.PointerToRawData;
    }
    // The source is tested first because after the fallback data_offset equals PointerToRawData,
    // which would hide an RVA that found no place.
    entry.pointers_disagree = entry.AddressOfRawData != 0 && entry.PointerToRawData != 0 &&
                              (entry.source != DebugDataSource::address || entry.data_offset != entry.PointerToRawData);
    if (data != nullptr && entry.Type == type_codeview) entry.codeview = codeview_at(data, entry.data_available);
    if (data != nullptr && entry.Type == type_ex_dll_characteristics && entry.data_available >= 4)
      entry.ex_dll_characteristics = load_u32(data);
    // The type alone sets this, even when the entry's data was not found.
    if (entry.Type == type_repro) record.repro = true;
    record.entries.push_back(entry);
  }
  return record;
}
