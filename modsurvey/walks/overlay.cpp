// SPDX-License-Identifier: MIT
// The section spans and the overlay (see overlay.h).
#include "overlay.h"

#include <cstring>

#include "image_view.h"
#include "nt_layout.h"
#include "budget.h"
#include "section_walk.h"

namespace {

// Receives the callbacks of walk_section_table and copies each header into the caller's
// SectionSpans, which it holds by reference and which must outlive it.
struct SpanCollector final : SectionVisitor {
  explicit SpanCollector(SectionSpans& s) : spans(s) {}
  SectionSpans& spans;
  void section_table_unreadable() override { spans.table_unreadable = true; }
  void section(const SectionHeaderRecord& record, const Region&) override {
    out_work(1);
    // The name keeps its raw 8 bytes; one that fills them all has no ending zero, so readers must
    // bound it.
    SectionSpan span{};
    span.index = record.index;
    // The header was probed whole: its Name field's 8 bytes are in the view.
    std::memcpy(span.name, record.Name.bytes, sizeof span.name);
    span.virtual_address = record.VirtualAddress;
    span.virtual_size = record.VirtualSize;
    span.raw_pointer = record.PointerToRawData;
    span.raw_size = record.SizeOfRawData;
    span.characteristics = record.Characteristics;
    spans.sections.push_back(span);
  }
};

}  // namespace

SectionSpans read_section_spans(const std::uint8_t* nt, const NtLayout& layout) {
  SectionSpans spans;
  SpanCollector collector{spans};
  // The file header follows the 4-byte signature in both formats, so the 32-bit structure serves
  // PE32+ too.
  const std::uint8_t* file_header = advance(nt, static_cast<std::int64_t>(pe::field_offset(&IMAGE_NT_HEADERS32::FileHeader)));
  // The base only places the regions of the sections, which are not used here.
  walk_section_table(nt, nt + layout.section_headers, load_field(file_header, &IMAGE_FILE_HEADER::NumberOfSections),
                     collector);
  return spans;
}

// For example, raw data ending at 0xA00 in a file of 0x1000 bytes gives an overlay of 0x600; a
// table at 0xC00 of size 0x300 leaves 0x200 before it and 0x100 after.
OverlayRecord find_overlay(const SectionSpans& spans, std::uint32_t file_size, const CertificateTableSite& table) {
  OverlayRecord overlay;
  std::uint64_t end = 0;
  for (const SectionSpan& s : spans.sections) {
    // A section without raw data is skipped, as its pointer would otherwise move the end.
    if (s.raw_size != 0 && s.raw_end() > end) end = s.raw_end();
  }
  // Also keeps the subtraction below from wrapping.
  if (end == 0 || end >= file_size) return overlay;
  overlay.present = true;
  overlay.offset = end;
  overlay.size = file_size - end;
  // inside_file keeps after_certificate from going below zero, and the offset test does the same
  // for before_certificate.
  if (table.inside_file && table.offset >= end) {
    overlay.certificate_inside = true;
    overlay.certificate_offset = table.offset;
    overlay.certificate_size = table.size;
    overlay.before_certificate = table.offset - end;
    overlay.after_certificate = file_size - (std::uint64_t{table.offset} + table.size);
  }
  return overlay;
}
