// SPDX-License-Identifier: MIT
// The section spans and the overlay (see overlay.h).
#include "overlay.h"

#include <cstring>

#include "image_view.h"
#include "nt_layout.h"
#include "output.h"
#include "walkers.h"

namespace {

struct SpanCollector {
  SectionSpans& spans;
  void section_table_unreadable() { spans.table_unreadable = true; }
  void section(const SectionRecord& record) {
    out_work(1);
    const std::uint8_t* h = record.header;
    SectionSpan span{};
    span.index = record.index;
    std::memcpy(span.name, field_at(h, &IMAGE_SECTION_HEADER::Name), sizeof span.name);
    span.virtual_address = load_field(h, &IMAGE_SECTION_HEADER::VirtualAddress);
    span.virtual_size = load_field(h, &IMAGE_SECTION_HEADER::VirtualSize);
    span.raw_pointer = load_field(h, &IMAGE_SECTION_HEADER::PointerToRawData);
    span.raw_size = load_field(h, &IMAGE_SECTION_HEADER::SizeOfRawData);
    span.characteristics = load_field(h, &IMAGE_SECTION_HEADER::Characteristics);
    spans.sections.push_back(span);
  }
};

}  // namespace

SectionSpans read_section_spans(const std::uint8_t* nt, const NtLayout& layout) {
  SectionSpans spans;
  SpanCollector collector{spans};
  // The base only places the raw data of SectionRecord, which is not used here.
  walk_sections(nt, nt, layout, collector);
  return spans;
}

OverlayRecord find_overlay(const SectionSpans& spans, std::uint32_t file_size, const CertificateTableSite& table) {
  OverlayRecord overlay;
  std::uint64_t end = 0;
  for (const SectionSpan& s : spans.sections) {
    if (s.raw_size != 0 && s.raw_end() > end) end = s.raw_end();
  }
  if (end == 0 || end >= file_size) return overlay;
  overlay.present = true;
  overlay.offset = end;
  overlay.size = file_size - end;
  if (table.inside_file && table.offset >= end) {
    overlay.certificate_inside = true;
    overlay.certificate_offset = table.offset;
    overlay.certificate_size = table.size;
    overlay.before_certificate = table.offset - end;
    overlay.after_certificate = file_size - (std::uint64_t{table.offset} + table.size);
  }
  return overlay;
}
