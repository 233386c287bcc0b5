// SPDX-License-Identifier: MIT
// The records of the headers of an image, as the header walk hands them out:
// what kind of file it is, the DOS header's two fields that the reports use,
// the file header and the optional header (both layouts in one record, each
// field by its name in the format, widened to 64 bits) with its 16 data
// directories.
#pragma once

#include <cstdint>

#include "pe_format.h"

// What the header walk found at the start of the file.
enum class ImageKind {
  not_mz,           // no "MZ": "unknown type of file"
  no_pe_header,     // the NT headers are not in the view
  other_signature,  // NT headers in the view, but no "PE\0\0"
  pe,               // a PE32 or PE32+ image
};

struct DosHeaderRecord {
  std::uint16_t e_magic = 0;
  std::uint32_t e_lfanew = 0;  // with a kind other than not_mz
};

struct FileHeaderRecord {
  std::uint16_t Machine = 0;
  std::uint16_t NumberOfSections = 0;
  std::uint32_t TimeDateStamp = 0;
  std::uint32_t PointerToSymbolTable = 0;
  std::uint32_t NumberOfSymbols = 0;
  std::uint16_t SizeOfOptionalHeader = 0;
  std::uint16_t Characteristics = 0;
};

struct DataDirectoryRecord {
  std::uint32_t VirtualAddress = 0;
  std::uint32_t Size = 0;
};

// The optional header of either layout. PE32+ has no BaseOfData
// (has_BaseOfData is false there), and its ImageBase and the four sizes of
// stack and heap are 64 bits wide.
struct OptionalHeaderRecord {
  bool pe32plus = false;
  bool has_BaseOfData = false;
  std::uint64_t Magic = 0, MajorLinkerVersion = 0, MinorLinkerVersion = 0, SizeOfCode = 0,
                SizeOfInitializedData = 0, SizeOfUninitializedData = 0, AddressOfEntryPoint = 0, BaseOfCode = 0,
                BaseOfData = 0, ImageBase = 0, SectionAlignment = 0, FileAlignment = 0,
                MajorOperatingSystemVersion = 0, MinorOperatingSystemVersion = 0, MajorImageVersion = 0,
                MinorImageVersion = 0, MajorSubsystemVersion = 0, MinorSubsystemVersion = 0, Win32VersionValue = 0,
                SizeOfImage = 0, SizeOfHeaders = 0, CheckSum = 0, Subsystem = 0, DllCharacteristics = 0,
                SizeOfStackReserve = 0, SizeOfStackCommit = 0, SizeOfHeapReserve = 0, SizeOfHeapCommit = 0,
                LoaderFlags = 0, NumberOfRvaAndSizes = 0;
  // The 16 entries at their fixed place after the optional header's fields,
  // whatever NumberOfRvaAndSizes says.
  DataDirectoryRecord DataDirectory[pe::directory_count];
};

struct ImageHeaderRecord {
  ImageKind kind = ImageKind::not_mz;
  DosHeaderRecord dos;
  // With kind other_signature or pe: the NT headers' first 32 bits, and the
  // size of the file's view (the certificate table's entry is a file offset).
  std::uint32_t Signature = 0;
  std::uint32_t file_size = 0;
  // With kind pe.
  FileHeaderRecord file;
  OptionalHeaderRecord optional;
};
