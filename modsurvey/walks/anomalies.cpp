// SPDX-License-Identifier: MIT
// The anomalies of an image (see anomalies.h).
#include "anomalies.h"

#include <algorithm>

#include "analysis.h"
#include "image_view.h"
#include "nt_layout.h"
#include "budget.h"

namespace {

using namespace pe;

// A VirtualSize beyond this is flagged: no ordinary section comes near it.
constexpr std::uint32_t huge_virtual_size = 0x10000000;

// Subtracting 1 flips the lowest set bit and all below it, so the AND is zero only when a single
// bit was set: 0x200 & 0x1FF is 0, but 0x300 & 0x2FF leaves 0x200. Zero would pass that test too
// and is ruled out first, so a FileAlignment of 0 is reported.
bool power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The extent of a section in memory as the loader maps it: VirtualSize,
// or SizeOfRawData when VirtualSize is 0.
std::uint64_t virtual_extent(const SectionSpan& s) { return s.virtual_size != 0 ? s.virtual_size : s.raw_size; }

// Rounds up by division, so the alignment need not be a power of two: 0x1234 at 0x1000 becomes
// 0x2233 / 0x1000 * 0x1000 = 0x2000. An alignment of 0 returns the value as it is, which avoids
// dividing by zero on a damaged header.
std::uint64_t align_up(std::uint64_t v, std::uint64_t alignment) {
  return alignment == 0 ? v : (v + alignment - 1) / alignment * alignment;
}

// Appends records to the caller's list and hands back a reference to the newest, so that a caller
// can fill in further members. The reference points into the vector, and the next add may
// reallocate it: finish one record before starting another. Each record charges one unit of work.
struct Builder {
  std::vector<AnomalyRecord>& list;
  AnomalyRecord& add(const char* id) {
    out_work(1);
    AnomalyRecord a;
    a.id = id;
    list.push_back(a);
    return list.back();
  }
  // For an anomaly tied to a header field: `offset` is where that field sits in the file. `value`
  // is mostly the field's content, but some callers pass a more telling number, such as a count of
  // surplus bytes.
  AnomalyRecord& field(const char* id, const char* name, std::uint64_t offset, std::uint64_t value) {
    AnomalyRecord& a = add(id);
    a.field = name;
    a.offset = offset;
    a.value = value;
    return a;
  }
  AnomalyRecord& section(const char* id, std::uint32_t index) {
    AnomalyRecord& a = add(id);
    a.section = index;
    return a;
  }
};

// Two non-empty ranges of the sections that intersect: sorted by start, each
// range is compared with the furthest end before it, so n sections cost
// n log n and each section is named at most once.
template <class Range>
void overlaps(Builder& b, const char* id, const std::vector<SectionSpan>& sections, Range range) {
  // A half-open range [start, end), in 64 bits so that the sum of two 32-bit header fields fits.
  struct Span {
    std::uint64_t start, end;
    std::uint32_t index;
  };
  std::vector<Span> spans;
  for (const SectionSpan& s : sections) {
    const auto [start, end] = range(s);
    // Empty ranges are dropped here, so a section without raw data cannot overlap anything in the
    // file.
    if (end > start) spans.push_back({start, end, s.index});
  }
  // Equal starts are ordered by section index, which keeps the reported pairs the same from run to
  // run.
  std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) {
    return x.start != y.start ? x.start < y.start : x.index < y.index;
  });
  out_work(spans.size());
  const Span* furthest = nullptr;
  for (const Span& s : spans) {
    // Comparing with the furthest end rather than the previous range matters when one range
    // encloses others: with [0x400, 0x1000), [0x600, 0x800) and [0x900, 0xA00), the third misses
    // the second but still lies in the first. Ranges that merely touch do not count.
    if (furthest != nullptr && s.start < furthest->end) {
      // The lower index goes first whatever the order of the addresses.
      AnomalyRecord& a = b.section(id, std::min(furthest->index, s.index));
      a.other_section = std::max(furthest->index, s.index);
    }
    if (furthest == nullptr || s.end > furthest->end) furthest = &s;
  }
}

// The anomalies of the import, TLS and load config directories, from their
// walks; `directories` is the file offset of the data directories.
void directory_anomalies(Builder& b, const AnalysisRecords& a, std::uint64_t directories) {
  if (const std::optional<ImportChecksRecord>& imports = a.import_checks) {
    // Starts a record located at an import descriptor; the caller adds the value, if there is one.
    const auto descriptor = [&](const char* id, const ImportDescriptorSite& site) -> AnomalyRecord& {
      AnomalyRecord& r = b.add(id);
      r.import_descriptor = site.index;
      r.offset = site.offset;
      return r;
    };
    if (imports->terminator_not_all_zero) {
      descriptor("import_terminator_not_all_zero", *imports->terminator_not_all_zero);
    }
    for (const ImportDllNameFault& f : imports->invalid_dll_names) {
      descriptor("import_dll_name_invalid", f.descriptor).value = f.name_rva;
    }
    // Bad names are summed up in one record per element: the first faulty entry and the count, not
    // a record for each name.
    for (const ImportNameFaults& f : imports->invalid_names) {
      AnomalyRecord& r = descriptor("import_name_invalid", f.descriptor);
      r.import_entry = f.first_entry;
      r.value = f.count;
    }
    // Both functions must be imported and the total must stay below the limit; an image that
    // imports them among many others is not flagged.
    if (imports->load_library && imports->get_proc_address && imports->symbols < loader_api_symbol_limit) {
      b.add("imports_only_loader_apis").value = imports->symbols;
    }
  }
  if (a.tls && a.tls->record) {
    const TlsRecord& tls = *a.tls->record;
    for (std::size_t k = 0; k < tls.callbacks.size(); ++k) {
      // A negative section index marks a callback that lies in no section. The record keeps the
      // callback's position in the list and its address.
      if (tls.callbacks[k].section >= 0) continue;
      AnomalyRecord& r = b.add("tls_callback_outside_sections");
      r.tls_callback = static_cast<std::uint32_t>(k);
      r.value = tls.callbacks[k].va;
    }
    // The callback list ran to the end of the data before a terminator, so the record points at
    // the directory field that leads to the list.
    if (tls.end == TlsCallbacksEnd::end_of_data) {
      // The fourth address of the directory, each 8 bytes wide in PE32+.
      const std::uint32_t field = a.pe32plus ? 3 * 8 : 3 * 4;
      b.field("tls_callbacks_unterminated", "AddressOfCallBacks", std::uint64_t{tls.offset} + field,
              tls.AddressOfCallBacks);
    }
  }
  if (a.load_config && a.load_config->record) {
    const LoadConfigRecord& config = *a.load_config->record;
    // Compares the size the structure states for itself with the one its directory entry gives.
    // The offset reported is that of the directory entry: 8 bytes each, so entry 10 is 80 bytes
    // into the array.
    if (config.Size > config.directory_size) {
      b.field("load_config_size_gt_directory", "DataDirectory[10]",
              directories + sizeof(IMAGE_DATA_DIRECTORY) * IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG, config.Size);
    }
  }
}

}  // namespace

// Appends the anomalies in a fixed order: headers, entry point, sections, overlaps, directories,
// certificate table. `layout`, `spans` and `table` must be set, as they are dereferenced
// unconditionally; `certificates` is needed when the table is present, and `overlay` when it also
// lies inside the file. `analysis` may be null and `checksum_computed` empty, which skips the
// checks that rest on them.
std::vector<AnomalyRecord> find_anomalies(const AnomalyInputs& in) {
  std::vector<AnomalyRecord> list;
  Builder b{list};
  const std::uint8_t* nt = in.nt;
  const NtLayout& layout = *in.layout;
  // The distance from the start of the view serves as the file offset; every header offset
  // reported below is built on it.
  const std::uint64_t nt_at = static_cast<std::uint64_t>(nt - in.base);
  const std::uint8_t* file_header = nt + nt_file_header;
  const auto file_field_at = [&](auto member) { return nt_at + nt_file_header + pe::field_offset(member); };
  const auto optional_at = [&](NtField f) { return nt_at + f.offset; };

  const std::uint16_t number_of_sections = load_field(file_header, &IMAGE_FILE_HEADER::NumberOfSections);
  const std::uint16_t optional_size = load_field(file_header, &IMAGE_FILE_HEADER::SizeOfOptionalHeader);
  const std::uint16_t characteristics = load_field(file_header, &IMAGE_FILE_HEADER::Characteristics);
  const std::uint32_t stamp = load_field(file_header, &IMAGE_FILE_HEADER::TimeDateStamp);
  const std::uint32_t entry_point = static_cast<std::uint32_t>(load_nt(nt, layout.AddressOfEntryPoint));
  const std::uint64_t image_base = load_nt(nt, layout.ImageBase);
  const std::uint32_t section_alignment = static_cast<std::uint32_t>(load_nt(nt, layout.SectionAlignment));
  const std::uint32_t file_alignment = static_cast<std::uint32_t>(load_nt(nt, layout.FileAlignment));
  const std::uint32_t size_of_image = static_cast<std::uint32_t>(load_nt(nt, layout.SizeOfImage));
  const std::uint32_t size_of_headers = static_cast<std::uint32_t>(load_nt(nt, layout.SizeOfHeaders));
  const std::uint32_t checksum = static_cast<std::uint32_t>(load_nt(nt, layout.CheckSum));
  const std::uint16_t dll_characteristics = static_cast<std::uint16_t>(load_nt(nt, layout.DllCharacteristics));
  const std::uint32_t rva_count = static_cast<std::uint32_t>(load_nt(nt, layout.NumberOfRvaAndSizes));
  const std::uint8_t* directories = nt + layout.data_directories;
  const auto directory_address = [&](int index) {
    return load_field(directories + sizeof(IMAGE_DATA_DIRECTORY) * index, &IMAGE_DATA_DIRECTORY::VirtualAddress);
  };
  const std::vector<SectionSpan>& sections = in.spans->sections;

  // The headers.
  const std::uint16_t usual_optional_size = layout.kind == LayoutKind::pe32plus ? 240 : 224;
  if (optional_size != usual_optional_size) {
    AnomalyRecord& a = b.field("size_of_optional_header_unusual", "SizeOfOptionalHeader",
                               file_field_at(&IMAGE_FILE_HEADER::SizeOfOptionalHeader), optional_size);
    // The loader locates the section table by the stored size, the report by the fixed layout. A
    // PE32 image that stores 232 instead of 224 moves the loader's table 8 bytes further on, so
    // both positions are recorded.
    a.loader_section_table = nt_at + nt_optional_header + optional_size;
    a.report_section_table = nt_at + layout.section_headers;
  }
  if (rva_count != 16) {
    b.field("number_of_rva_and_sizes_not_16", "NumberOfRvaAndSizes", optional_at(layout.NumberOfRvaAndSizes),
            rva_count);
  }
  if (number_of_sections == 0) {
    b.field("no_sections", "NumberOfSections", file_field_at(&IMAGE_FILE_HEADER::NumberOfSections), 0);
  }
  if (!power_of_two(file_alignment)) {
    b.field("file_alignment_not_power_of_two", "FileAlignment", optional_at(layout.FileAlignment), file_alignment);
  }
  if (section_alignment < file_alignment) {
    b.field("section_alignment_lt_file_alignment", "SectionAlignment", optional_at(layout.SectionAlignment),
            section_alignment);
  }
  // Windows places images on 64 KB boundaries.
  if (image_base % 0x10000 != 0) {
    b.field("image_base_unusual", "ImageBase", optional_at(layout.ImageBase), image_base);
  }
  // This bit lets the loader move the image, which takes base relocations. They count as absent if
  // the file header says they were stripped or if their directory has no address.
  if ((dll_characteristics & 0x0040) &&
      ((characteristics & IMAGE_FILE_RELOCS_STRIPPED) || directory_address(IMAGE_DIRECTORY_ENTRY_BASERELOC) == 0)) {
    b.field("dynamic_base_without_relocations", "DllCharacteristics", optional_at(layout.DllCharacteristics),
            dll_characteristics);
  }
  if (stamp == 0) b.field("timestamp_zero", "TimeDateStamp", file_field_at(&IMAGE_FILE_HEADER::TimeDateStamp), 0);
  // A stored checksum of 0 means that none was set, so it is not a mismatch.
  if (in.checksum_computed && checksum != 0 && checksum != *in.checksum_computed) {
    b.field("checksum_mismatch", "CheckSum", optional_at(layout.CheckSum), checksum);
  }
  const AnalysisRecords* analysis = in.analysis;
  if (analysis != nullptr && analysis->rich_header && !analysis->rich_header->checksum_valid) {
    // Where the key, which is also the checksum, is stored.
    AnomalyRecord& a = b.add("rich_checksum_mismatch");
    // The key follows the four bytes of the "Rich" marker.
    a.offset = std::uint64_t{analysis->rich_header->rich_offset} + 4;
    a.value = analysis->rich_header->key;
  }

  // The entry point.
  if (entry_point != 0) {
    const SectionSpan* holder = nullptr;
    for (const SectionSpan& s : sections) {
      // The larger of the two sizes is used, so an entry point in raw data beyond VirtualSize, or
      // in memory beyond the raw data, still finds its section. The first match wins when sections
      // overlap.
      const std::uint64_t extent = std::max<std::uint64_t>(s.virtual_size, s.raw_size);
      if (entry_point >= s.virtual_address && entry_point - std::uint64_t{s.virtual_address} < extent) {
        holder = &s;
        break;
      }
    }
    const std::uint64_t ep_at = optional_at(layout.AddressOfEntryPoint);
    // The headers take precedence, so an address below SizeOfHeaders is not also reported as
    // outside the sections. The checks on a holding section run in either case.
    if (entry_point < size_of_headers) {
      b.field("entry_point_in_headers", "AddressOfEntryPoint", ep_at, entry_point);
    } else if (holder == nullptr) {
      b.field("entry_point_outside_sections", "AddressOfEntryPoint", ep_at, entry_point);
    }
    if (holder != nullptr) {
      // Translates the address to a file position: with the section at 0x1000, raw data at 0x400
      // and an entry point of 0x1234, the result is 0x634. The subtraction cannot wrap, because
      // the holder starts at or below the entry point.
      const std::uint64_t file_offset = std::uint64_t{holder->raw_pointer} + (entry_point - holder->virtual_address);
      if (file_offset >= in.file_size) {
        b.field("entry_point_beyond_file", "AddressOfEntryPoint", ep_at, entry_point).section = holder->index;
      }
      // Either flag is enough to accept the section as code.
      if (!(holder->characteristics & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE))) {
        b.field("entry_point_in_non_code_section", "AddressOfEntryPoint", ep_at, entry_point).section = holder->index;
      }
      if (holder->characteristics & IMAGE_SCN_MEM_WRITE) {
        b.field("entry_point_in_writable_section", "AddressOfEntryPoint", ep_at, entry_point).section = holder->index;
      }
    }
  }

  // The sections, one by one.
  std::uint64_t image_end = 0;
  for (const SectionSpan& s : sections) {
    if ((s.characteristics & IMAGE_SCN_MEM_WRITE) && (s.characteristics & IMAGE_SCN_MEM_EXECUTE)) {
      b.section("section_wx", s.index).value = s.characteristics;
    }
    // The value is the end that the raw data would need, to be set against the file's size.
    if (s.raw_size != 0 && s.raw_end() > in.file_size) b.section("section_raw_data_truncated", s.index).value = s.raw_end();
    // The test for a zero alignment must come before the modulo.
    if (file_alignment != 0 && s.raw_size != 0 && s.raw_pointer % file_alignment != 0) {
      b.section("section_raw_unaligned", s.index).value = s.raw_pointer;
    }
    if (s.virtual_size > huge_virtual_size) b.section("section_virtual_size_huge", s.index).value = s.virtual_size;
    // A name that fills all 8 bytes has no terminating zero, hence the bound. The value is the
    // position of the first byte outside printable ASCII, and the walk stops there, giving one
    // record per section at most.
    for (std::size_t i = 0; i < sizeof s.name && s.name[i] != 0; ++i) {
      const unsigned char c = static_cast<unsigned char>(s.name[i]);
      if (c < 0x20 || c > 0x7E) {
        b.section("section_name_nonprintable", s.index).value = i;
        break;
      }
    }
    // Taking the maximum makes the result independent of the table's order. A section at 0x3000
    // with an extent of 0x1234 ends at 0x4234, or 0x5000 once aligned to 0x1000.
    image_end = std::max(image_end, align_up(std::uint64_t{s.virtual_address} + virtual_extent(s), section_alignment));
  }
  overlaps(b, "sections_overlap_raw", sections, [](const SectionSpan& s) {
    return std::pair<std::uint64_t, std::uint64_t>{s.raw_pointer, s.raw_size != 0 ? s.raw_end() : s.raw_pointer};
  });
  overlaps(b, "sections_overlap_virtual", sections, [](const SectionSpan& s) {
    return std::pair<std::uint64_t, std::uint64_t>{s.virtual_address, s.virtual_address + virtual_extent(s)};
  });
  // Without sections `image_end` is still 0 and says nothing about SizeOfImage.
  if (!sections.empty() && image_end != size_of_image) {
    b.field("size_of_image_mismatch", "SizeOfImage", optional_at(layout.SizeOfImage), size_of_image);
  }

  if (analysis != nullptr) directory_anomalies(b, *analysis, nt_at + layout.data_directories);

  // The certificate table.
  const CertificateTableSite& table = *in.table;
  if (table.present) {
    const std::uint64_t entry_at = table.entry_at;
    if (!table.inside_file) {
      b.field("certificate_table_outside_file", "DataDirectory[4]", entry_at, table.offset);
    } else {
      // For a table that ends in the overlay, the value is the number of bytes after it: an end of
      // 0x4F00 in a file of 0x5000 gives 0x100. Outside the overlay any end other than the file's
      // is reported, with the table's offset instead.
      const std::uint64_t end = std::uint64_t{table.offset} + table.size;
      const bool in_overlay = in.overlay->certificate_inside;
      if (in_overlay && end < in.file_size) {
        b.field("overlay_after_certificate", "DataDirectory[4]", entry_at, in.file_size - end);
      } else if (!in_overlay && end != in.file_size) {
        b.field("certificate_table_not_at_end", "DataDirectory[4]", entry_at, table.offset);
      }
    }
    // The report places every directory by its address as an RVA (in the
    // headers, or in a section's raw data); this one holds a file offset.
    if (table.offset != 0) {
      std::optional<std::uint32_t> region;
      bool in_headers = Region{in.base, 0, size_of_headers}.holds(table.offset);
      for (const SectionSpan& s : sections) {
        // Keeps the first section that matches and looks for none once the headers match, so
        // `section` stays empty for a table placed in the headers.
        if (!in_headers && !region && Region{in.base, s.virtual_address, s.raw_size}.holds(table.offset)) region = s.index;
      }
      if (in_headers || region) {
        AnomalyRecord& a = b.field("certificate_table_placed_as_address", "DataDirectory[4]", entry_at, table.offset);
        a.section = region;
      }
    }
    // These two lists are reported even if the table was found to lie outside the file; each
    // record names the entry by its index.
    for (std::uint32_t index : in.certificates->bad_entries) {
      b.add("certificate_entry_bad").certificate_entry = index;
    }
    for (std::uint32_t index : in.certificates->trailing_entries) {
      b.add("certificate_trailing_bytes").certificate_entry = index;
    }
  }
  return list;
}
