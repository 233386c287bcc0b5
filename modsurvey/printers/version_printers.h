// SPDX-License-Identifier: MIT
// The printers of the version information: the text report, and the JSON
// object "version_info" with the listing of every version resource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json_writer.h"
#include "version_records.h"

class VersionTextPrinter final : public VersionVisitor {
 public:
  void none() override;
  void no_memory() override;
  void fixed(const VersionFixedRecord& record) override;
  void translations_begin() override {}
  void translation(std::uint32_t translation) override;
  void string(const VersionStringRecord& record) override;
  void translation_end() override {}
  void end() override {}
};

// The members of "version_info" (the object is open): the fixed part (every
// field, and the texts that the report shows for them) and each translation
// with its string values by their keys; "no_version_info" when the report
// shows none, the error when the block cannot be had.
class VersionJsonPrinter final : public VersionVisitor {
 public:
  explicit VersionJsonPrinter(JsonWriter& json) : json_(json) {}
  void none() override;
  void no_memory() override;
  void fixed(const VersionFixedRecord& record) override;
  void translations_begin() override;
  void translation(std::uint32_t translation) override;
  void string(const VersionStringRecord& record) override;
  void translation_end() override;
  void end() override;
  bool failed() const { return failed_; }

 private:
  JsonWriter& json_;
  bool failed_ = false;
};

// The elements of "resources" (the list is open): each version resource
// with its fixed part, its string tables with every key and value in their
// order, and the entries of its translation lists.
class VersionListingJsonPrinter final : public VersionListingVisitor {
 public:
  explicit VersionListingJsonPrinter(JsonWriter& json) : json_(json) {}
  void resource(const VersionResourceRecord& record) override;
  void fixed(const VersionFixedRecord& record) override;
  void table(std::string_view key) override;
  void value(std::string_view key, std::string_view value) override;
  void table_end() override;
  void translation(std::uint32_t translation) override;
  void error(const char* text) override;
  void resource_end() override;

 private:
  JsonWriter& json_;
  std::size_t depth_ = 0;  // inside the resource's object
  bool in_translations_ = false;
};
