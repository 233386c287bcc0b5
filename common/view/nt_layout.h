// SPDX-License-Identifier: MIT
// The two layouts of the NT headers, PE32 and PE32+, described once: where
// each field of the optional header sits and how wide it is, where the data
// directories and the section table begin, and how wide the entries of the
// import tables are. The layout is chosen once per image, by the optional
// header's Magic; the reports read through it and never test Magic themselves.
// A layout only describes: which layout an image has, and whether its headers
// are in the view, the view's probe_nt_headers (image_view.h) decides.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pe_format.h"

// A field of the NT headers: its distance from their start and its width in
// bytes. A width of 0 marks a field that the layout does not have.
struct NtField {
  std::uint16_t offset;
  std::uint8_t width;
  bool present() const { return width != 0; }
};

enum class LayoutKind { pe32, pe32plus };

struct NtLayout {
  LayoutKind kind;
  // The bytes from the signature to the last data directory: the one probe of
  // the NT headers.
  std::uint32_t headers_size;
  std::uint32_t data_directories;  // the 16 IMAGE_DATA_DIRECTORY entries
  std::uint32_t section_headers;   // the first IMAGE_SECTION_HEADER
  // The entries of the import name and address tables, and the bit that marks
  // an import by ordinal (IMAGE_ORDINAL_FLAG32 or IMAGE_ORDINAL_FLAG64).
  std::uint32_t thunk_size;
  std::uint64_t ordinal_flag;

  // The optional header, field by field.
  NtField Magic, MajorLinkerVersion, MinorLinkerVersion, SizeOfCode, SizeOfInitializedData,
      SizeOfUninitializedData, AddressOfEntryPoint, BaseOfCode, BaseOfData, ImageBase, SectionAlignment,
      FileAlignment, MajorOperatingSystemVersion, MinorOperatingSystemVersion, MajorImageVersion,
      MinorImageVersion, MajorSubsystemVersion, MinorSubsystemVersion, Win32VersionValue, SizeOfImage,
      SizeOfHeaders, CheckSum, Subsystem, DllCharacteristics, SizeOfStackReserve, SizeOfStackCommit,
      SizeOfHeapReserve, SizeOfHeapCommit, LoaderFlags, NumberOfRvaAndSizes;
};

extern const NtLayout pe32_layout;
extern const NtLayout pe32plus_layout;

// The value of a field of NT headers that passed probe_nt_headers.
std::uint64_t load_nt(const std::uint8_t* nt, NtField field);

// The RVA of the hint/name record of an import by name: the low 31 bits of
// the entry (in a 64-bit entry, bits 31 to 62 are not part of it).
inline std::uint32_t hint_name_rva(std::uint64_t entry) { return static_cast<std::uint32_t>(entry & 0x7FFFFFFFu); }

// An entry of an import name table or address table of the layout, decoded
// (for both programs' readers of the import tables): an import by ordinal
// when the layout's top bit is set, with the ordinal in the low 16 bits;
// otherwise by name, through the hint/name record at hint_name_rva.
struct ImportEntry {
  bool by_ordinal;
  std::uint16_t ordinal;
  std::uint32_t hint_name_rva;
};
inline ImportEntry decode_import_entry(const NtLayout& layout, std::uint64_t entry) {
  return {(entry & layout.ordinal_flag) != 0, static_cast<std::uint16_t>(entry & 0xFFFF), hint_name_rva(entry)};
}

// The file header fields are the same in both layouts.
inline constexpr std::uint32_t nt_file_header = offsetof(IMAGE_NT_HEADERS32, FileHeader);
inline constexpr std::uint32_t nt_optional_header = offsetof(IMAGE_NT_HEADERS32, OptionalHeader);
