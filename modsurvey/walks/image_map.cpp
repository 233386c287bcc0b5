// SPDX-License-Identifier: MIT
#include "image_map.h"

#include <algorithm>
#include <cstring>

#include "budget.h"

// Reads the section table once into sections, then builds the sorted ranges that place() searches.
// nt must have passed the probe, since the header fields are loaded without a check; each section
// header is checked on its own.
ImageMap::ImageMap(const std::uint8_t* base_, const std::uint8_t* nt_, const NtLayout& layout_)
    : base(base_), nt(nt_), layout(layout_) {
  pe32plus = layout.kind == LayoutKind::pe32plus;
  machine = load_field(nt + nt_file_header, &IMAGE_FILE_HEADER::Machine);
  characteristics = load_field(nt + nt_file_header, &IMAGE_FILE_HEADER::Characteristics);
  dll_characteristics = static_cast<std::uint16_t>(load_nt(nt, layout.DllCharacteristics));
  image_base = load_nt(nt, layout.ImageBase);
  size_of_headers = static_cast<std::uint32_t>(load_nt(nt, layout.SizeOfHeaders));
  const std::uint16_t count = load_field(nt + nt_file_header, &IMAGE_FILE_HEADER::NumberOfSections);
  // Charged by the count the header states, before the loop, even when the table is cut short.
  out_work(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* h = advance(nt, layout.section_headers + std::int64_t{sizeof(IMAGE_SECTION_HEADER)} * i);
    // The first header not wholly in the view ends the table, so sections may be shorter than
    // NumberOfSections.
    if (!is_readable(h, sizeof(IMAGE_SECTION_HEADER))) break;
    SectionExtent s{load_field(h, &IMAGE_SECTION_HEADER::VirtualAddress),
                    load_field(h, &IMAGE_SECTION_HEADER::VirtualSize),
                    load_field(h, &IMAGE_SECTION_HEADER::PointerToRawData),
                    load_field(h, &IMAGE_SECTION_HEADER::SizeOfRawData),
                    load_field(h, &IMAGE_SECTION_HEADER::Characteristics),
                    {}};
    // A name of the full 8 characters has no terminator, so readers must stop at 8.
    std::memcpy(s.name, field_at(h, &IMAGE_SECTION_HEADER::Name), 8);
    sections.push_back(s);
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const SectionExtent& s = sections[i];
    // An empty range holds no RVA, yet one at 0x2000 inside 0x1000 to 0x3000 would count as an
    // overlap and cost the fast search. The end is kept in 64 bits because 0xFFFFF000 + 0x2000
    // would wrap in 32.
    if (s.raw_size != 0)
      disjoint_.push_back(RawRange{s.virtual_address, std::uint64_t{s.virtual_address} + s.raw_size,
                                   static_cast<std::uint32_t>(i)});
  }
  std::sort(disjoint_.begin(), disjoint_.end(), [](const RawRange& a, const RawRange& b) { return a.start < b.start; });
  // Once sorted by start, any overlap shows up between some pair of neighbours. Ranges that only
  // touch, one ending and the next starting at 0x2000, stay disjoint.
  for (std::size_t i = 1; i < disjoint_.size(); ++i) {
    if (disjoint_[i].start < disjoint_[i - 1].end) {
      disjoint_.clear();
      break;
    }
  }
}

// index must be below pe::directory_count; neither it nor NumberOfRvaAndSizes is checked.
std::uint32_t ImageMap::directory_rva(int index) const {
  return load_field(nt + layout.data_directories + sizeof(IMAGE_DATA_DIRECTORY) * index,
                    &IMAGE_DATA_DIRECTORY::VirtualAddress);
}
std::uint32_t ImageMap::directory_size(int index) const {
  return load_field(nt + layout.data_directories + sizeof(IMAGE_DATA_DIRECTORY) * index, &IMAGE_DATA_DIRECTORY::Size);
}

namespace {

// The `in_stretch` bytes of raw data from at, cut where the view ends.
std::uint32_t raw_bytes_left(const std::uint8_t* at, std::uint32_t in_stretch) {
  const std::size_t in_view = readable_bytes(at);
  // The smaller is taken before narrowing, so the result never exceeds in_stretch and fits 32
  // bits.
  return static_cast<std::uint32_t>(std::min<std::size_t>(in_stretch, in_view));
}

}  // namespace

// Writes p only on success, so place() can go on to its next step with p untouched.
bool ImageMap::place_in_section(std::uint32_t rva, std::size_t index, ImagePlace& p) const {
  const SectionExtent& s = sections[index];
  const std::uint32_t delta = rva - s.virtual_address;
  // Below the section's start delta has wrapped, which the first test catches. With a start of
  // 0x1000, raw_pointer 0x400 and raw_size 0x600, RVA 0x1234 gives delta 0x234, file offset 0x634
  // and at most 0x3CC bytes left.
  if (rva < s.virtual_address || delta >= s.raw_size) return false;
  const std::uint8_t* at = advance(base, std::int64_t{s.raw_pointer} + delta);
  const std::uint32_t left = raw_bytes_left(at, s.raw_size - delta);
  if (left == 0) return false;
  p.at = at;
  p.raw_left = left;
  p.section = static_cast<std::int32_t>(index);
  return true;
}

ImagePlace ImageMap::place(std::uint32_t rva) const {
  ImagePlace p;
  if (!disjoint_.empty() || sections.empty()) {
    // The last range that starts at or below rva is the only one that can hold it.
    auto after = std::upper_bound(disjoint_.begin(), disjoint_.end(), rva,
                                  [](std::uint32_t a, const RawRange& r) { return a < r.start; });
    // With ranges starting at 0x1000 and 0x3000, RVA 0x2500 selects the first, and
    // place_in_section then checks that it reaches that far.
    if (after != disjoint_.begin() && place_in_section(rva, std::prev(after)->index, p)) return p;
  } else {
    // Overlapping sections: the first in the table that holds rva. A table
    // of thousands of sections makes this a long scan.
    out_work(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (place_in_section(rva, i, p)) return p;
    }
  }
  // Tried after the sections, so raw data of a section placed below SizeOfHeaders wins over the
  // headers; section stays -1.
  if (rva < size_of_headers) {
    const std::uint8_t* at = advance(base, rva);
    const std::uint32_t left = raw_bytes_left(at, size_of_headers - rva);
    if (left != 0) {
      p.at = at;
      p.raw_left = left;
      return p;
    }
  }
  out_work(sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const SectionExtent& s = sections[i];
    const std::uint32_t delta = rva - s.virtual_address;
    // With raw_size 0x200 and virtual_size 0x1000 this takes deltas 0x200 to 0xFFF. at stays null,
    // so at() returns null for them. An RVA within raw_size whose bytes lie past the view is not
    // marked zero-filled.
    if (rva >= s.virtual_address && delta >= s.raw_size && delta < s.virtual_size) {
      p.zero_filled = true;
      p.section = static_cast<std::int32_t>(i);
      return p;
    }
  }
  return p;
}

std::int32_t ImageMap::section_of(std::uint32_t rva) const {
  out_work(sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const SectionExtent& s = sections[i];
    const std::uint32_t extent = std::max(s.virtual_size, s.raw_size);
    // Subtracting first avoids a sum of start and extent that could wrap. Where sections overlap,
    // the first in the table wins, whether or not the file has bytes for the RVA.
    if (rva >= s.virtual_address && rva - s.virtual_address < extent) return static_cast<std::int32_t>(i);
  }
  return -1;
}
