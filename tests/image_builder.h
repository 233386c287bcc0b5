// SPDX-License-Identifier: MIT
// Writes crafted PE32 images for the tests.
//
// An ImageBuilder starts as a minimal, valid PE32 image: a DOS header whose
// e_lfanew points at the NT headers, the signature, a file header for the
// i386, a PE32 optional header with 16 empty data directories, and no
// sections. Every field can then be set by its offset from the NT headers
// (the constants of pe_format.h), sections appended, and bytes placed at file
// offsets or at RVAs (through the sections added so far). The file grows as
// bytes are placed beyond its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe_format.h"

class ImageBuilder {
 public:
  explicit ImageBuilder(std::uint32_t e_lfanew = 0x80);

  std::vector<std::uint8_t> bytes;
  std::uint32_t nt;  // file offset of the NT headers

  // Raw bytes at file offsets.
  ImageBuilder& put8(std::size_t offset, std::uint8_t value);
  ImageBuilder& put16(std::size_t offset, std::uint16_t value);
  ImageBuilder& put32(std::size_t offset, std::uint32_t value);
  ImageBuilder& put(std::size_t offset, const std::vector<std::uint8_t>& data);
  ImageBuilder& put_text(std::size_t offset, const std::string& text);  // with its zero byte
  // UTF-16LE code units (no terminator is added).
  ImageBuilder& put_utf16(std::size_t offset, const std::u16string& text);

  // Fields of the NT headers, by offset from their start (pe::fh_*, pe::oh_*).
  ImageBuilder& nt16(std::uint32_t field, std::uint16_t value) { return put16(nt + field, value); }
  ImageBuilder& nt32(std::uint32_t field, std::uint32_t value) { return put32(nt + field, value); }
  ImageBuilder& directory(int index, std::uint32_t rva, std::uint32_t size);

  // Appends a section header (NumberOfSections grows by one) and makes the file
  // at least raw_pointer + raw_size bytes long. Returns the section's index.
  int section(const std::string& name, std::uint32_t virtual_address, std::uint32_t raw_size,
              std::uint32_t raw_pointer, std::uint32_t characteristics = 0x60000020,
              std::uint32_t virtual_size = 0);

  // The file offset of an RVA, through the first section whose raw data holds
  // it, or through the headers below SizeOfHeaders. Throws when none does.
  std::size_t offset_of(std::uint32_t rva) const;
  ImageBuilder& rva16(std::uint32_t rva, std::uint16_t value) { return put16(offset_of(rva), value); }
  ImageBuilder& rva32(std::uint32_t rva, std::uint32_t value) { return put32(offset_of(rva), value); }
  ImageBuilder& rva_put(std::uint32_t rva, const std::vector<std::uint8_t>& data) {
    return put(offset_of(rva), data);
  }
  ImageBuilder& rva_text(std::uint32_t rva, const std::string& text) { return put_text(offset_of(rva), text); }

  // Sets the file's length, cutting or padding with zeros.
  ImageBuilder& resize(std::size_t length);

  // Writes the image into a fresh scratch directory; returns its path.
  std::string write(const std::string& name = "image.dll") const;

 private:
  struct SectionInfo {
    std::uint32_t virtual_address, raw_size, raw_pointer;
  };
  std::vector<SectionInfo> sections_;
  void grow(std::size_t length);
};

// Little-endian byte lists, for building tables in place.
std::vector<std::uint8_t> le16(std::initializer_list<std::uint16_t> values);
std::vector<std::uint8_t> le32(std::initializer_list<std::uint32_t> values);
