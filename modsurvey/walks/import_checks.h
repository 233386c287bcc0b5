// SPDX-License-Identifier: MIT
// The shapes of the import directory that the anomalies name: a table that
// ends on a descriptor that is not all zero, DLL names and function names
// that are no names by the rules of imphash (imphash.h), and a table that
// holds little beyond the functions that load libraries and find functions
// at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class ImageMap;

// An import table of fewer symbols than this, among them LoadLibrary* and
// GetProcAddress*, is that of a program that finds its functions at run time.
inline constexpr std::uint32_t loader_api_symbol_limit = 20;

// A descriptor of the directory: its index and its file offset.
struct ImportDescriptorSite {
  std::uint32_t index;
  std::uint64_t offset;
};

struct ImportDllNameFault {
  ImportDescriptorSite descriptor;
  std::uint32_t name_rva;  // the descriptor's Name
};

// The entries by name of one descriptor's name table whose names are no
// function names.
struct ImportNameFaults {
  ImportDescriptorSite descriptor;
  std::uint32_t first_entry;  // the index of the first of them in the table
  std::uint32_t count;
};

struct ImportChecksRecord {
  // The descriptor that ended the walk has Name 0 but other fields set.
  std::optional<ImportDescriptorSite> terminator_not_all_zero;
  std::vector<ImportDllNameFault> invalid_dll_names;  // in descriptor order
  std::vector<ImportNameFaults> invalid_names;        // in descriptor order
  // The symbols of every descriptor: entries by a non-zero ordinal, and by a
  // valid function name.
  std::uint32_t symbols = 0;
  // Among the first loader_api_symbol_limit symbols (beyond, they decide
  // nothing): a name that starts with LoadLibrary, one that starts with
  // GetProcAddress.
  bool load_library = false;
  bool get_proc_address = false;
};

// None when the image has no import directory (data directory 1 is 0).
// The walk charges only what the imphash walk, taken with it, does not read
// (import_checks.cpp). With `shared`, for a walk on a thread of its own
// whose every step must count against its cap, the steps that the hash
// charges count as work too, and are added up in *shared.
std::optional<ImportChecksRecord> walk_import_checks(const ImageMap& image, std::uint64_t* shared = nullptr);
