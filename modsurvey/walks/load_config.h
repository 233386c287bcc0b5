// SPDX-License-Identifier: MIT
// The load configuration directory (IMAGE_LOAD_CONFIG_DIRECTORY32 / 64),
// read by the structure's own Size, and the summary of the mitigations that
// the image asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class ImageMap;
struct DebugRecord;

// A field of the structure: its name, its place in each layout, and whether
// it is an address or a size that is 64 bits wide in PE32+.
struct LoadConfigField {
  const char* name;
  std::uint16_t offset32;
  std::uint8_t width32;
  std::uint16_t offset64;
  std::uint8_t width64;
};

extern const LoadConfigField load_config_fields[];
extern const std::size_t load_config_field_count;

struct LoadConfigValue {
  const LoadConfigField* field;
  std::uint64_t value;
};

struct LoadConfigRecord {
  std::uint32_t Size;        // the structure's own first dword
  std::uint32_t directory_size;  // the data directory's Size
  // The bytes of the structure that lie in the file, when fewer than Size.
  std::optional<std::uint32_t> readable;
  std::vector<LoadConfigValue> fields;  // those that Size covers and the file holds, in order
  std::optional<std::uint64_t> value(const char* name) const;
};

struct LoadConfigWalk {
  std::optional<LoadConfigRecord> record;
  bool unreadable = false;  // the directory does not lie in the file
};
std::optional<LoadConfigWalk> walk_load_config(const ImageMap& image);

// Each mitigation: true, false or none (not applicable, or the field that
// decides it is absent).
struct Mitigations {
  std::optional<bool> dynamic_base, aslr, dynamic_base_without_relocations, high_entropy_va, nx, cfg, safeseh, gs,
      cet_compat, force_integrity, no_seh, appcontainer, authenticode_present;
};
Mitigations summarize_mitigations(const ImageMap& image, const LoadConfigRecord* load_config,
                                  const DebugRecord* debug, bool debug_unreadable, bool clr_present);

// The names of the GuardFlags bits; the top four bits are the stride of the
// CFG function table's entries.
struct GuardFlagName {
  std::uint32_t bit;
  const char* name;
};
extern const GuardFlagName guard_flag_names[];
extern const std::size_t guard_flag_name_count;
