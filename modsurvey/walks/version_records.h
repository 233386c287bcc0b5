// SPDX-License-Identifier: MIT
// The records of the version information walks, and their visitors. The
// texts are UTF-8 that the walk has converted from the resource's UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// VS_FIXEDFILEINFO, its fields as stored.
struct VersionFixedRecord {
  std::uint32_t dwSignature, dwStrucVersion;
  std::uint32_t dwFileVersionMS, dwFileVersionLS, dwProductVersionMS, dwProductVersionLS;
  std::uint32_t dwFileFlagsMask, dwFileFlags, dwFileOS, dwFileType, dwFileSubtype;
  std::uint32_t dwFileDateMS, dwFileDateLS;
};

// A string value of a translation's table, by one of the usual keys.
struct VersionStringRecord {
  const char* key;
  std::string_view text;
};

// The version information as the report shows it, from the block that the
// version queries answer for: none() when the file has none; no_memory()
// when the block cannot be had (the file then fails, memory_mark.h); else fixed() when the root's value holds the
// fixed part, then translations_begin(), for each whole entry of the
// translation list translation() (the language id in the low 16 bits, the
// code page in the high 16 bits) and string() for each of the twelve usual
// values that is there and not empty, translation_end(); end().
class VersionVisitor {
 public:
  virtual void none() = 0;
  virtual void no_memory() = 0;
  virtual void fixed(const VersionFixedRecord& record) = 0;
  virtual void translations_begin() = 0;
  virtual void translation(std::uint32_t translation) = 0;
  virtual void string(const VersionStringRecord& record) = 0;
  virtual void translation_end() = 0;
  virtual void end() = 0;

 protected:
  ~VersionVisitor() = default;
};

// One version resource of the file (a leaf under type 16).
struct VersionResourceRecord {
  std::uint32_t Name;      // the Name field of its entry below the type
  std::uint32_t language;  // the Name field of its leaf: the language id in the low 16 bits
  std::uint32_t size;      // its data's Size
};

// Everything that every version resource holds: for each resource
// resource(), then (when its tree can be read) fixed() when the root's value
// holds the fixed part, for each string table of its StringFileInfo
// table() and value() for each of its values (every key, also empty values),
// table_end(); translation() for each whole entry of each Translation value
// of its VarFileInfo; or error() when the block is not in the file, cannot
// be had or its root is malformed; resource_end(). A malformed node ends the
// children of its parent there, as it ends a query's search.
class VersionListingVisitor {
 public:
  virtual void resource(const VersionResourceRecord& record) = 0;
  virtual void fixed(const VersionFixedRecord& record) = 0;
  virtual void table(std::string_view key) = 0;
  virtual void value(std::string_view key, std::string_view value) = 0;
  virtual void table_end() = 0;
  virtual void translation(std::uint32_t translation) = 0;
  virtual void error(const char* text) = 0;
  virtual void resource_end() = 0;

 protected:
  ~VersionListingVisitor() = default;
};
