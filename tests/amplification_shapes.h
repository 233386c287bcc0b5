// SPDX-License-Identifier: MIT
// Small images whose reports would grow with the product of two counts: many
// references to one long piece of data, each of which prints it again. The
// budget of a file's report (common/output.h) cuts each of them. The tests
// run every shape at its count and at twice that (tests/test_budget.cpp);
// fuzz/seed_images.cpp writes them as fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_builder.h"
#include "version_block_builder.h"

namespace shapes {

enum Programs : unsigned { modsurvey = 1, dllneeds = 2, both = 3 };

struct Shape {
  const char* name;                 // also the seed's file name
  unsigned programs;                // which programs report the shape
  const char* modsurvey_option;     // "-r" or ""
  std::uint32_t count;              // the count that is doubled
  ImageBuilder (*build)(std::uint32_t count);
};

// One section ".x" at RVA 0x1000 whose raw data, `size` bytes, starts at file
// offset `raw` (after the section table).
inline ImageBuilder one_section(std::uint32_t size, std::uint32_t raw = 0x400) {
  ImageBuilder image;
  image.section(".x", 0x1000, size, raw, 0xC0000040);
  return image;
}

// `count` import descriptors that all list one name table of 4,096 entries.
inline ImageBuilder descriptors_share_a_thunk_table(std::uint32_t count) {
  constexpr std::uint32_t entries = 4096;
  const std::uint32_t table = 0x1000 + 20 * (count + 1);
  const std::uint32_t name = table + 4 * (entries + 1);
  ImageBuilder image = one_section(name + 0x20 - 0x1000);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 20 * (count + 1));
  for (std::uint32_t i = 0; i < count; ++i) image.rva_put(0x1000 + 20 * i, le32({table, 0, 0, name, table}));
  for (std::uint32_t i = 0; i < entries; ++i) image.rva32(table + 4 * i, name + 0x10);
  image.rva_text(name, "SHARED.dll");
  image.rva_put(name + 0x10, le16({1}));
  image.rva_text(name + 0x12, "Function");
  return image;
}

// `count` import descriptors that all name one module name of 60,000 bytes.
inline ImageBuilder descriptors_share_a_long_module_name(std::uint32_t count) {
  constexpr std::uint32_t length = 60000;
  const std::uint32_t name = 0x1000 + 20 * (count + 1) + 8;
  const std::uint32_t empty_table = name - 8;
  ImageBuilder image = one_section(name + length + 1 - 0x1000);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 20 * (count + 1));
  for (std::uint32_t i = 0; i < count; ++i) {
    image.rva_put(0x1000 + 20 * i, le32({empty_table, 0, 0, name, empty_table}));
  }
  image.rva_text(name, std::string(length, 'm'));
  return image;
}

// An export directory whose `count` names are all the one name of 4,096
// characters, for its one used slot.
inline ImageBuilder export_names_share_a_long_name(std::uint32_t count) {
  constexpr std::uint32_t length = 4096;
  const std::uint32_t names = 0x1100;
  const std::uint32_t ordinals = names + 4 * count;
  const std::uint32_t text = ordinals + 2 * count;
  ImageBuilder image = one_section(text + length + 1 - 0x1000);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, 0x1000, 40);
  image.rva_put(0x1000, le32({0, 0, 0, 0x1080, 1, 1, count, 0x1090, names, ordinals}));
  image.rva_text(0x1080, "shared.dll");
  image.rva32(0x1090, 0x900000);  // outside the section: an address, not a forwarder
  for (std::uint32_t i = 0; i < count; ++i) image.rva32(names + 4 * i, text);
  image.rva_text(text, std::string(length, 'n'));
  return image;
}

// An export address table of `count` slots that all forward to one text of
// 4,096 characters.
inline ImageBuilder export_slots_share_a_forwarder(std::uint32_t count) {
  constexpr std::uint32_t length = 4096;
  const std::uint32_t slots = 0x1100;
  const std::uint32_t text = slots + 4 * count;
  ImageBuilder image = one_section(text + length + 1 - 0x1000);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, 0x1000, 40);
  image.rva_put(0x1000, le32({0, 0, 0, 0x1080, 1, count, 0, slots, 0, 0}));
  image.rva_text(0x1080, "forwarding.dll");
  for (std::uint32_t i = 0; i < count; ++i) image.rva32(slots + 4 * i, text);
  image.rva_text(text, std::string(length - 2, 'f') + ".F");
  return image;
}

// Twelve levels of resource directories, each with `count` entries that all
// lead to the one directory of the next level: count^12 paths.
inline ImageBuilder resource_levels_share_their_subdirectories(std::uint32_t count) {
  constexpr std::uint32_t levels = 12;
  const std::uint32_t step = 16 + 8 * count;
  ImageBuilder image = one_section(step * (levels + 1) + 16);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, 0x1000, step * (levels + 1));
  for (std::uint32_t level = 0; level < levels; ++level) {
    const std::uint32_t at = 0x1000 + step * level;
    image.rva16(at + 14, static_cast<std::uint16_t>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
      image.rva_put(at + 16 + 8 * i, le32({i + 1, 0x80000000u | (step * (level + 1))}));
    }
  }
  return image;
}

// A chain of `count` nested resource directories: each level is indented by
// four more blanks, so the text grows with the square of the depth.
inline ImageBuilder resource_chain(std::uint32_t count) {
  ImageBuilder image = one_section(24 * count + 16);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, 0x1000, 24 * count);
  for (std::uint32_t level = 0; level < count; ++level) {
    image.rva_put(0x1000 + 24 * level + 12, le16({0, 1}));
    image.rva_put(0x1000 + 24 * level + 16, le32({1, 0x80000000u | (24 * (level + 1))}));
  }
  return image;
}

// `count` sections over the same raw data, which holds a base relocation
// table of 4,000 entries: each section lists it again (with -r).
inline ImageBuilder sections_share_a_relocation_table(std::uint32_t count) {
  constexpr std::uint32_t entries = 4000;
  ImageBuilder image;
  const std::uint32_t raw = (image.nt + image.sections_at() + 40 * count + 0x1FF) & ~0x1FFu;
  for (std::uint32_t i = 0; i < count; ++i) image.section(".r", 0x1000, 8 + 2 * entries + 8, raw, 0x42000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x1000, 8 + 2 * entries);
  image.rva_put(0x1000, le32({0x10000, 8 + 2 * entries}));
  for (std::uint32_t i = 0; i < entries; ++i) image.rva16(0x1008 + 2 * i, static_cast<std::uint16_t>(0x3000 | (i & 0xFFF)));
  return image;
}

// A bound import descriptor with `count` forwarder references that all name
// one module name of 30,000 characters.
inline ImageBuilder bound_forwarders_share_a_long_name(std::uint32_t count) {
  constexpr std::uint32_t length = 30000;
  const std::uint32_t name = 8 * (count + 2);  // from the directory's start, below 64 KiB
  ImageBuilder image = one_section(name + length + 1);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT, 0x1000, name);
  image.rva_put(0x1000, le32({1, name | (count << 16)}));
  for (std::uint32_t i = 0; i < count; ++i) image.rva_put(0x1008 + 8 * i, le32({1, name}));
  image.rva_text(0x1000 + name, std::string(length, 'b'));
  return image;
}

// A version resource whose translation list names one table of twelve long
// values `count` times.
inline ImageBuilder translations_repeat_one_table(std::uint32_t count) {
  static constexpr const char16_t* keys[] = {u"Comments",       u"CompanyName",    u"FileDescription",
                                             u"FileVersion",    u"InternalName",   u"LegalCopyright",
                                             u"LegalTrademarks", u"OriginalFilename", u"PrivateBuild",
                                             u"ProductName",    u"ProductVersion", u"SpecialBuild"};
  std::vector<VersionNode> strings;
  for (const char16_t* key : keys) strings.push_back(version_string(key, std::u16string(1000, u'v')));
  const std::vector<std::uint32_t> entries(count, 0x04B00409);
  std::vector<std::uint8_t> translations;
  for (std::uint32_t entry : entries) {
    for (int i = 0; i < 4; ++i) translations.push_back(static_cast<std::uint8_t>(entry >> (8 * i)));
  }
  return image_with_version(version_root(FixedFileInfo{}.bytes(),
                                         {string_file_info({string_table(u"040904b0", strings)}),
                                          var_file_info(translations)})
                                .bytes());
}

// A version resource whose `count` translations name a table that is not
// there, behind 2,000 tables that are: each of their queries walks past all
// of them and prints nothing.
inline ImageBuilder translations_search_many_tables(std::uint32_t count) {
  std::vector<VersionNode> tables;
  for (int i = 0; i < 2000; ++i) tables.push_back(string_table(u"x", {}));
  std::vector<std::uint8_t> translations;
  for (std::uint32_t i = 0; i < count; ++i) {
    for (int b = 0; b < 4; ++b) translations.push_back(static_cast<std::uint8_t>(0x04B00409u >> (8 * b)));
  }
  return image_with_version(
      version_root(FixedFileInfo{}.bytes(), {string_file_info(tables), var_file_info(translations)}).bytes());
}

inline const std::vector<Shape>& all() {
  static const std::vector<Shape> list = {
      {"descriptors-share-a-thunk-table", both, "", 256, descriptors_share_a_thunk_table},
      {"descriptors-share-a-long-module-name", both, "", 512, descriptors_share_a_long_module_name},
      {"export-names-share-a-long-name", modsurvey, "", 8192, export_names_share_a_long_name},
      {"export-slots-share-a-forwarder", modsurvey, "", 8192, export_slots_share_a_forwarder},
      {"resource-levels-share-subdirectories", modsurvey, "", 4, resource_levels_share_their_subdirectories},
      {"resource-chain", modsurvey, "", 4000, resource_chain},
      {"sections-share-a-relocation-table", modsurvey, "-r", 300, sections_share_a_relocation_table},
      {"bound-forwarders-share-a-long-name", modsurvey, "", 2000, bound_forwarders_share_a_long_name},
      {"translations-repeat-one-table", modsurvey, "", 2000, translations_repeat_one_table},
      {"translations-search-many-tables", modsurvey, "", 4000, translations_search_many_tables},
  };
  return list;
}

}  // namespace shapes
