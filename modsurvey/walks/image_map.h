// SPDX-License-Identifier: MIT
// Where an RVA of the image lies in the file, for the walks of the analyst's
// fields: the section table read once, then each RVA placed through the first
// section whose raw data holds it (VirtualAddress <= RVA < VirtualAddress +
// SizeOfRawData), else through the headers (RVA < SizeOfHeaders). Unlike
// the directory reports, which translate every pointer of a directory through
// the region that holds the directory, these walks follow each pointer into
// whichever section holds it, as the loader's mapping does.
#pragma once

#include <cstdint>
#include <vector>

#include "image_view.h"
#include "nt_layout.h"

// The place of an RVA in the file.
struct ImagePlace {
  const std::uint8_t* at = nullptr;  // null: no raw data holds the RVA
  // The bytes of raw data from `at` to the end of its section's raw data (or
  // of the headers), cut where the view ends.
  std::uint32_t raw_left = 0;
  // Past the raw data, in the section's virtual extent (VirtualSize beyond
  // SizeOfRawData): the loader fills this with zeros.
  bool zero_filled = false;
  std::int32_t section = -1;  // the section's index, -1 for the headers or none
};

struct SectionExtent {
  std::uint32_t virtual_address, virtual_size, raw_pointer, raw_size, characteristics;
  char name[8];
};

class ImageMap {
 public:
  // The image whose NT headers at nt passed probe_nt_headers.
  ImageMap(const std::uint8_t* base, const std::uint8_t* nt, const NtLayout& layout);

  const std::uint8_t* base;
  const std::uint8_t* nt;
  const NtLayout& layout;
  bool pe32plus;
  std::uint16_t machine;
  std::uint16_t characteristics;
  std::uint16_t dll_characteristics;
  std::uint64_t image_base;
  std::uint32_t size_of_headers;
  std::vector<SectionExtent> sections;  // those of the table wholly in the view

  std::uint32_t directory_rva(int index) const;
  std::uint32_t directory_size(int index) const;

  ImagePlace place(std::uint32_t rva) const;
  // The n bytes at rva when they lie in one stretch of raw data, else null.
  const std::uint8_t* at(std::uint32_t rva, std::uint32_t n) const {
    const ImagePlace p = place(rva);
    return p.at != nullptr && p.raw_left >= n ? p.at : nullptr;
  }
  // The index of the section whose virtual extent (the larger of
  // VirtualSize and SizeOfRawData from VirtualAddress) holds rva, or -1.
  std::int32_t section_of(std::uint32_t rva) const;
  // Whether no two sections' raw data overlap (then place() finds the one
  // section that holds an RVA by a search by halves).
  bool raw_data_disjoint() const { return !disjoint_.empty(); }

 private:
  // The sections' raw data as RVA ranges sorted by their start, when no two
  // of them overlap (then at most one holds an RVA, and a search by halves
  // finds it); empty when some do, and every placement scans the table.
  struct RawRange {
    std::uint64_t start, end;
    std::uint32_t index;
  };
  std::vector<RawRange> disjoint_;
  bool place_in_section(std::uint32_t rva, std::size_t index, ImagePlace& p) const;
};

// Places RVAs that mostly follow one another in one section (the hint/name
// records of a name table): the stretch of raw data that the last placement
// found places the next RVA in it without a search. Only while no two
// sections' raw data overlap (then the section that holds an RVA is the only
// one, and its placement is found, and charged, exactly as place() finds
// it); otherwise every RVA goes through place().
class PlaceCache {
 public:
  explicit PlaceCache(const ImageMap& image) : image_(image) {}
  ImagePlace place(std::uint32_t rva) {
    if (rva - start_ < length_) {
      ImagePlace p;
      p.at = at_ + (rva - start_);
      p.raw_left = length_ - (rva - start_);
      p.section = section_;
      return p;
    }
    const ImagePlace p = image_.place(rva);
    if (image_.raw_data_disjoint() && p.at != nullptr && p.section >= 0) {
      start_ = rva;
      length_ = p.raw_left;
      at_ = p.at;
      section_ = p.section;
    }
    return p;
  }

 private:
  const ImageMap& image_;
  std::uint32_t start_ = 0, length_ = 0;
  const std::uint8_t* at_ = nullptr;
  std::int32_t section_ = -1;
};

// The entries of an array of `width`-byte records from an RVA on, for the
// long tables (import names, debug entries, function tables): each entry is
// read where the last one ended while the raw data lasts, and placed afresh
// through the map when it does not, so a table costs one placement per
// stretch of raw data rather than one per entry.
class ArrayReader {
 public:
  ArrayReader(const ImageMap& image, std::uint32_t rva, std::uint32_t width)
      : image_(image), rva_(rva), width_(width) {}
  // The next entry, or null when it does not lie wholly in the file's data
  // (or its RVA would pass 4 GiB).
  const std::uint8_t* next() {
    if (left_ < width_) {
      if (rva_ + width_ > 0x100000000ull) return nullptr;
      const ImagePlace p = image_.place(static_cast<std::uint32_t>(rva_));
      if (p.at == nullptr || p.raw_left < width_) return nullptr;
      at_ = p.at;
      left_ = p.raw_left;
    }
    const std::uint8_t* entry = at_;
    at_ += width_;
    left_ -= width_;
    rva_ += width_;
    return entry;
  }

 private:
  const ImageMap& image_;
  std::uint64_t rva_;
  std::uint32_t width_;
  const std::uint8_t* at_ = nullptr;
  std::uint32_t left_ = 0;
};
