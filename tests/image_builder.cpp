// SPDX-License-Identifier: MIT
#include "image_builder.h"

#include <stdexcept>

#include "run_program.h"

ImageBuilder::ImageBuilder(std::uint32_t e_lfanew) : nt(e_lfanew) {
  grow(0x400);
  put16(pe::dos_e_magic, pe::mz_magic);
  put32(pe::dos_e_lfanew, e_lfanew);
  put32(nt + pe::nt_signature, pe::pe_signature);
  nt16(pe::fh_machine, 0x014C);
  nt16(pe::fh_size_of_optional_header, 0xE0);
  nt16(pe::fh_characteristics, 0x0102);
  nt16(pe::oh_magic, 0x010B);
  nt32(pe::oh_image_base, 0x10000000);
  nt32(pe::oh_section_alignment, 0x1000);
  nt32(pe::oh_file_alignment, 0x200);
  nt32(pe::oh_size_of_headers, 0x400);
  nt16(pe::oh_subsystem, 3);
  nt32(pe::oh_number_of_rva_and_sizes, 16);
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
  const std::uint32_t entry = pe::nt_data_directories + pe::directory_entry_size * index;
  nt32(entry + pe::dd_virtual_address, rva);
  return nt32(entry + pe::dd_size, size);
}

int ImageBuilder::section(const std::string& name, std::uint32_t virtual_address, std::uint32_t raw_size,
                          std::uint32_t raw_pointer, std::uint32_t characteristics, std::uint32_t virtual_size) {
  const int index = static_cast<int>(sections_.size());
  const std::size_t header = nt + pe::nt_section_headers + pe::section_header_size * index;
  std::vector<std::uint8_t> name_bytes(8, 0);
  for (std::size_t i = 0; i < name.size() && i < 8; ++i) name_bytes[i] = static_cast<std::uint8_t>(name[i]);
  put(header + pe::sh_name, name_bytes);
  put32(header + pe::sh_virtual_size, virtual_size ? virtual_size : raw_size);
  put32(header + pe::sh_virtual_address, virtual_address);
  put32(header + pe::sh_size_of_raw_data, raw_size);
  put32(header + pe::sh_pointer_to_raw_data, raw_pointer);
  put32(header + pe::sh_characteristics, characteristics);
  nt16(pe::fh_number_of_sections, static_cast<std::uint16_t>(index + 1));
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
  const std::uint32_t headers = bytes[nt + pe::oh_size_of_headers] | bytes[nt + pe::oh_size_of_headers + 1] << 8 |
                                bytes[nt + pe::oh_size_of_headers + 2] << 16;
  if (rva < headers) return rva;
  throw std::out_of_range("no section holds RVA " + std::to_string(rva));
}

ImageBuilder& ImageBuilder::resize(std::size_t length) {
  bytes.resize(length, 0);
  return *this;
}

std::string ImageBuilder::write(const std::string& name) const { return write_scratch_file(name, bytes); }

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
