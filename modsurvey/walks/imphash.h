// SPDX-License-Identifier: MIT
// imphash: the MD5 of the imported functions of the import directory, each
// as "library.function" in lower case, joined with commas in the order of
// the descriptors and their name tables. See imphash.cpp for the rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class ImageMap;
struct ImportChecksRecord;

struct ImphashRecord {
  // The 32 hexadecimal digits, or none when no function was kept.
  std::optional<std::string> hash;
  std::uint32_t libraries = 0;  // descriptors that gave at least one function
  std::uint32_t functions = 0;  // the functions hashed
  // The descriptor that ended the walk has Name 0 but other fields set.
  bool terminator_not_all_zero = false;
};

// None when the image has no import directory (data directory 1 is 0).
std::optional<ImphashRecord> walk_imphash(const ImageMap& image);

// The imphash and the import checks (import_checks.h) of a large image,
// each walked on a thread of its own while the report writes what comes
// before them (the import table, above all, whose names both read again).
// start() begins the walks when a budget is in force, the image is a PE
// image with an import directory and the file is large enough for the walks
// to be worth a thread (on small files the thread would cost more than they
// do). take()
// and then take_import_checks() give the records as walk_imphash and
// walk_import_checks would have given them at that point, one after the
// other: each charges its walk's work to the report's budget then, or walks
// again in place when the walk ahead did not finish (its cap was the budget
// left at the start). The destructor calls off and waits for walks that were
// not taken, so that the view outlives them.
class ImphashAhead {
 public:
  static constexpr std::uint64_t ahead_file_size = 1u << 20;
  ImphashAhead();
  ImphashAhead(const ImphashAhead&) = delete;
  ImphashAhead& operator=(const ImphashAhead&) = delete;
  ~ImphashAhead();
  void start(const std::uint8_t* base, std::uint64_t file_size);
  std::optional<ImphashRecord> take(const ImageMap& image);
  std::optional<ImportChecksRecord> take_import_checks(const ImageMap& image);

 private:
  struct Walk;
  std::unique_ptr<Walk> walk_;
};

// The pieces of the rule, for the tests.
namespace imphash_rules {
// The library part: the name in lower case, a last ".dll", ".ocx" or ".sys"
// taken off.
std::string library_part(std::string_view dll_name);
// The name of an import by ordinal: the tables' name for the three libraries
// that have one, else "ord<decimal>".
std::string ordinal_name(std::string_view dll_name, std::uint16_t ordinal);
bool valid_dll_name(std::string_view name);
bool valid_function_name(std::string_view name);
// A DLL name is read up to its zero within this many bytes, a function name
// (after the hint) at most this far.
inline constexpr std::size_t dll_name_limit = 256;
inline constexpr std::size_t function_name_limit = 512;
// The DLL name at rva when it lies in the file, ends within dll_name_limit
// bytes and is a library name by valid_dll_name.
std::optional<std::string_view> dll_name_at(const ImageMap& image, std::uint32_t rva);
}  // namespace imphash_rules

namespace imphash_tables {
struct OrdinalName {
  std::uint16_t ordinal;
  const char* name;
};
extern const OrdinalName socket_ordinals[];  // ws2_32.dll and wsock32.dll
extern const std::size_t socket_ordinals_count;
extern const OrdinalName oleaut32_ordinals[];
extern const std::size_t oleaut32_ordinals_count;
}  // namespace imphash_tables
