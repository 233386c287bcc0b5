// SPDX-License-Identifier: MIT
// The version information walks.
#include "version_walk.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bytes.h"
#include "memory_mark.h"
#include "budget.h"
#include "pe_format.h"
#include "text_codec.h"
#include "version_reader.h"

namespace {

// The string values that the report shows, in the order shown.
constexpr const char* string_info_keys[] = {
    "Comments",     "CompanyName",     "FileDescription",  "FileVersion",
    "InternalName", "LegalCopyright",  "LegalTrademarks",  "OriginalFilename",
    "PrivateBuild", "ProductName",     "ProductVersion",   "SpecialBuild",
};


// A query whose steps count as work of the report's budget: a translation
// list can name one table thousands of times, and each of its twelve queries
// walks the block again, mostly without a line to show for it.
bool counted_query(void* block, const char* path, void** value, std::uint32_t* length) {
  const std::uint64_t before = version_query_steps();
  const bool found = version_query(block, path, value, length);
  out_work(version_query_steps() - before);
  return found;
}

using Block = std::unique_ptr<void, void (*)(void*)>;

}  // namespace

void walk_version_info(const std::uint8_t* file, std::size_t length, VersionVisitor& visitor) {
  const std::uint32_t size = version_info_size(file, length);
  if (size == 0) return visitor.none();
  // Freed also when the report is cut short (ReportCut unwinds through here).
  const Block owned(std::malloc(size), std::free);
  void* block = owned.get();
  if (block == nullptr) {
    note_memory_ran_out();  // the report says so, and the file fails
    return visitor.no_memory();
  }
  version_info_fill(file, length, size, block);

  void* fixed = nullptr;
  std::uint32_t fixed_length = 0;
  if (counted_query(block, "\\", &fixed, &fixed_length)) visitor.fixed(version_fixed_record(static_cast<const std::uint8_t*>(fixed)));

  void* translations = nullptr;
  std::uint32_t translations_length = 0;
  if (!counted_query(block, "\\VarFileInfo\\Translation", &translations, &translations_length))
    translations_length = 0;
  visitor.translations_begin();
  // Only whole entries: an incomplete last entry is not listed.
  for (std::uint32_t offset = 0; offset + 4 <= translations_length; offset += 4) {
    const std::uint32_t translation = bytes::load_u32(static_cast<const std::uint8_t*>(translations) + offset);
    visitor.translation(translation);
    char path[500];
    for (const char* key : string_info_keys) {
      std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation & 0xFFFF, translation >> 16,
                    key);
      void* value = nullptr;
      std::uint32_t value_length = 0;
      if (!counted_query(block, path, &value, &value_length) || value_length == 0) continue;
      // The reader delivers UTF-8 ending with its NUL.
      const char* text = static_cast<const char*>(value);
      visitor.string(VersionStringRecord{key, std::string_view(text)});
    }
    visitor.translation_end();
  }
  visitor.end();
}

