// SPDX-License-Identifier: MIT
#include "image_builder.h"

#include <stdexcept>

#include "run_program.h"

ImageBuilder::ImageBuilder(std::uint32_t e_lfanew, Layout layout_) : nt(e_lfanew), layout(layout_) {
  grow(0x400);
  put16(offsetof(IMAGE_DOS_HEADER, e_magic), pe::mz_magic);
  put32(offsetof(IMAGE_DOS_HEADER, e_lfanew), e_lfanew);
  put32(nt + offsetof(IMAGE_NT_HEADERS32, Signature), pe::pe_signature);
  if (layout == Layout::pe32) {
    using H = IMAGE_OPTIONAL_HEADER32;
    file_header(&IMAGE_FILE_HEADER::Machine, std::uint16_t{0x014C});
    file_header(&IMAGE_FILE_HEADER::SizeOfOptionalHeader, std::uint16_t{sizeof(H)});
    file_header(&IMAGE_FILE_HEADER::Characteristics, std::uint16_t{0x0102});
    optional_header(&H::Magic, pe::pe32_magic);
    optional_header(&H::ImageBase, 0x10000000);
    optional_header(&H::SectionAlignment, 0x1000);
    optional_header(&H::FileAlignment, 0x200);
    optional_header(&H::SizeOfHeaders, 0x400);
    optional_header(&H::Subsystem, 3);
    optional_header(&H::NumberOfRvaAndSizes, 16);
  } else {
    using H = IMAGE_OPTIONAL_HEADER64;
    file_header(&IMAGE_FILE_HEADER::Machine, std::uint16_t{0x8664});
    file_header(&IMAGE_FILE_HEADER::SizeOfOptionalHeader, std::uint16_t{sizeof(H)});
    file_header(&IMAGE_FILE_HEADER::Characteristics, std::uint16_t{0x0022});
    optional_header(&H::Magic, pe::pe32plus_magic);
    optional_header(&H::ImageBase, 0x180000000ull);
    optional_header(&H::SectionAlignment, 0x1000);
    optional_header(&H::FileAlignment, 0x200);
    optional_header(&H::SizeOfHeaders, 0x400);
    optional_header(&H::Subsystem, 3);
    optional_header(&H::NumberOfRvaAndSizes, 16);
  }
}

std::uint32_t ImageBuilder::directories_at() const {
  return layout == Layout::pe32 ? offsetof(IMAGE_NT_HEADERS32, OptionalHeader.DataDirectory)
                                : offsetof(IMAGE_NT_HEADERS64, OptionalHeader.DataDirectory);
}

std::uint32_t ImageBuilder::sections_at() const {
  return layout == Layout::pe32 ? sizeof(IMAGE_NT_HEADERS32) : sizeof(IMAGE_NT_HEADERS64);
}

ImageBuilder& ImageBuilder::put_field(std::size_t offset, std::size_t width, std::uint64_t value) {
  for (std::size_t i = 0; i < width; ++i) put8(offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

void ImageBuilder::grow(std::size_t length) {
  if (bytes.size() < length) bytes.resize(length, 0);
}

ImageBuilder& ImageBuilder::put8(std::size_t offset, std::uint8_t value) {
  grow(offset + 1);
  bytes[offset] = value;
  return *this;
}

ImageBuilder& ImageBuilder::put16(std::size_t offset, std::uint16_t value) {
  put8(offset, value & 0xFF);
  return put8(offset + 1, value >> 8);
}

ImageBuilder& ImageBuilder::put32(std::size_t offset, std::uint32_t value) {
  put16(offset, value & 0xFFFF);
  return put16(offset + 2, value >> 16);
}

ImageBuilder& ImageBuilder::put(std::size_t offset, const std::vector<std::uint8_t>& data) {
  grow(offset + data.size());
  std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return *this;
}

ImageBuilder& ImageBuilder::put_text(std::size_t offset, const std::string& text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return put(offset, data);
}

ImageBuilder& ImageBuilder::put_utf16(std::size_t offset, const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) put16(offset + 2 * i, text[i]);
  return *this;
}

ImageBuilder& ImageBuilder::directory(int index, std::uint32_t rva, std::uint32_t size) {
  const std::uint32_t entry = directories_at() + sizeof(IMAGE_DATA_DIRECTORY) * index;
  nt32(entry + offsetof(IMAGE_DATA_DIRECTORY, VirtualAddress), rva);
  return nt32(entry + offsetof(IMAGE_DATA_DIRECTORY, Size), size);
}

std::uint32_t ImageBuilder::certificate_table(std::size_t offset, const std::vector<Certificate>& entries) {
  std::size_t at = offset;
  for (const Certificate& c : entries) {
    put32(at, c.length != 0 ? c.length : static_cast<std::uint32_t>(8 + c.body.size()));
    put16(at + 4, c.revision);
    put16(at + 6, c.type);
    put(at + 8, c.body);
    at += (8 + c.body.size() + 7) & ~std::size_t{7};
  }
  grow(at);
  const std::uint32_t size = static_cast<std::uint32_t>(at - offset);
  directory(4, static_cast<std::uint32_t>(offset), size);
  return size;
}

int ImageBuilder::section(const std::string& name, std::uint32_t virtual_address, std::uint32_t raw_size,
                          std::uint32_t raw_pointer, std::uint32_t characteristics, std::uint32_t virtual_size) {
  const int index = static_cast<int>(sections_.size());
  const std::size_t header = nt + sections_at() + sizeof(IMAGE_SECTION_HEADER) * index;
  std::vector<std::uint8_t> name_bytes(8, 0);
  for (std::size_t i = 0; i < name.size() && i < 8; ++i) name_bytes[i] = static_cast<std::uint8_t>(name[i]);
  put(header + offsetof(IMAGE_SECTION_HEADER, Name), name_bytes);
  put32(header + offsetof(IMAGE_SECTION_HEADER, VirtualSize), virtual_size ? virtual_size : raw_size);
  put32(header + offsetof(IMAGE_SECTION_HEADER, VirtualAddress), virtual_address);
  put32(header + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData), raw_size);
  put32(header + offsetof(IMAGE_SECTION_HEADER, PointerToRawData), raw_pointer);
  put32(header + offsetof(IMAGE_SECTION_HEADER, Characteristics), characteristics);
  file_header(&IMAGE_FILE_HEADER::NumberOfSections, static_cast<std::uint16_t>(index + 1));
  sections_.push_back({virtual_address, raw_size, raw_pointer});
  grow(static_cast<std::size_t>(raw_pointer) + raw_size);
  return index;
}

std::size_t ImageBuilder::offset_of(std::uint32_t rva) const {
  for (const SectionInfo& s : sections_) {
    if (s.virtual_address <= rva && rva - s.virtual_address < s.raw_size) {
      return s.raw_pointer + (rva - s.virtual_address);
    }
  }
  // SizeOfHeaders sits at the same place in both layouts.
  const std::size_t at = nt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader.SizeOfHeaders);
  const std::uint32_t headers = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16;
  if (rva < headers) return rva;
  throw std::out_of_range("no section holds RVA " + std::to_string(rva));
}

ImageBuilder& ImageBuilder::resize(std::size_t length) {
  bytes.resize(length, 0);
  return *this;
}

std::string ImageBuilder::write(const std::string& name) const { return write_scratch_file(name, bytes); }

ImportImage::ImportImage(Layout layout_, std::uint32_t directory_size) : ImageBuilder(0x80, layout_) {
  section(".idata", idata_rva, idata_end - idata_rva, 0x400, 0xC0000040);
  directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, idata_rva, directory_size);
}

ImportImage& ImportImage::descriptor(int index, std::uint32_t original_first_thunk, std::uint32_t stamp,
                                     std::uint32_t chain, std::uint32_t name, std::uint32_t first_thunk) {
  rva_put(idata_rva + sizeof(IMAGE_IMPORT_DESCRIPTOR) * index,
          le32({original_first_thunk, stamp, chain, name, first_thunk}));
  return *this;
}

ImportImage& ImportImage::unbound_descriptor(std::uint32_t rva, std::uint32_t original_first_thunk,
                                             std::uint32_t name, std::uint32_t first_thunk) {
  rva_put(rva, le32({original_first_thunk, 0, 0, name, first_thunk}));
  return *this;
}

ImportImage& ImportImage::hint_name(std::uint32_t rva, std::uint16_t hint, const std::string& name) {
  rva16(rva, hint);
  rva_text(rva + 2, name);
  return *this;
}

ImportImage& ImportImage::thunks(std::uint32_t rva, std::initializer_list<std::uint64_t> entries) {
  std::size_t at = offset_of(rva);
  for (const std::uint64_t entry : entries) {
    if (layout == Layout::pe32) {
      put32(at, static_cast<std::uint32_t>(entry));
      at += 4;
    } else {
      put64(at, entry);
      at += 8;
    }
  }
  return *this;
}

std::vector<std::uint8_t> le16(std::initializer_list<std::uint16_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint16_t v : values) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
  }
  return out;
}

std::vector<std::uint8_t> le32(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return out;
}
