// SPDX-License-Identifier: MIT
// The debug directory: IMAGE_DEBUG_DIRECTORY entries of 28 bytes, each
// pointing at its data both by RVA (AddressOfRawData) and by file offset
// (PointerToRawData), and the payloads that analysts search for: the
// CodeView records that name the PDB (RSDS, NB10, and MTOC of images
// converted from Mach-O), the REPRO marker and the extended DLL
// characteristics (CET).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class ImageMap;

enum class DebugDataSource { none, address, pointer };  // AddressOfRawData, PointerToRawData

struct CodeViewRecord {
  std::uint32_t signature;  // "RSDS", "NB10" or "MTOC" as a little-endian dword
  std::uint8_t guid[16];    // RSDS: the GUID's bytes as stored; MTOC: the UUID
  std::uint32_t age;        // RSDS and NB10
  std::uint32_t nb10_offset, nb10_signature;  // NB10
  std::string_view path;    // up to the first zero byte, within the data
};

struct DebugEntryRecord {
  std::uint32_t index;
  std::uint32_t Characteristics, TimeDateStamp;
  std::uint16_t MajorVersion, MinorVersion;
  std::uint32_t Type, SizeOfData, AddressOfRawData, PointerToRawData;
  DebugDataSource source;
  std::uint32_t data_offset;     // the file offset of the data read, with a source
  std::uint32_t data_available;  // how many of SizeOfData bytes lie in the file there
  bool pointers_disagree;        // both set, and the RVA does not place at PointerToRawData
  std::optional<CodeViewRecord> codeview;  // Type 2 with a known signature
  std::optional<std::uint32_t> ex_dll_characteristics;  // Type 20
};

struct DebugRecord {
  std::uint32_t size;       // the data directory's Size
  std::uint32_t remainder;  // Size % 28
  std::vector<DebugEntryRecord> entries;
  // The first entry that does not lie in the file, which ended the walk.
  std::optional<std::uint32_t> unreadable_entry;
  bool repro = false;  // a REPRO entry: the time stamps are content hashes
};

std::optional<DebugRecord> walk_debug_directory(const ImageMap& image);

// The name of a debug type ("CODEVIEW", ...), or null.
const char* debug_type_name(std::uint32_t type);
