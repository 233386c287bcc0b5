// SPDX-License-Identifier: MIT
// The printers of dllneeds' listing: the text (quiet and verbose) and the
// JSON. They receive what the listing's walk (listing.cpp) and the shared
// import walk (import_walk.h) found as records, and never read the image.
#pragma once

#include <cstdint>

#include "file_text.h"
#include "import_records.h"
#include "json_writer.h"
#include "nested_walk.h"

// 1 in verbose mode ("-d"), 0 in quiet mode ("-q", the default).
extern int verbose;
// 1 when the text also lists the delay-loaded imports ("-a").
extern int all_imports;

// The failure texts of the listing.
inline constexpr const char* import_broken_text = "!! import directory ended unexpectedly !!";
inline constexpr const char* delay_broken_text = "!! delay-load import directory ended unexpectedly !!";
inline constexpr const char* delay_not_found_text = "couldn't find delay-load import directory in sections";

// Where verbose mode says the parts of the NT headers begin, as file offsets.
struct ListingHeaders {
  std::uint32_t file_header, optional_header, data_directories, section_headers;
};

// One section header as the search for a directory's section examines it.
struct ListingSection {
  FileText name;  // the Name field up to its first zero byte
  std::uint32_t VirtualAddress, PointerToRawData, SizeOfRawData;
};

// The text (verbose or quiet, by `verbose`).
struct ListingText {
  bool verbose() const { return ::verbose != 0; }
  void line(const char* text);
  void headers(const ListingHeaders& h);
  void section_count(unsigned count);
  void import_directory(std::uint32_t rva, std::uint32_t size);
  void no_imports();
  void section_examined(const ListingSection& s);
  void section_taken();
  void section_found(unsigned) {}
  void listing(const NestedWalk& modules) { modules(); }
  void module(const ImportModuleRecord& m, const NestedWalk& functions);
  void function(const ImportFunctionRecord& f);
  void failure();
  // The delay-load import table, after the ordinary imports.
  void delay_directory(std::uint32_t rva, std::uint32_t size);
  void delay_not_found() { line(delay_not_found_text); }
  void delay_section_found(unsigned) {}
  void delay_listing(const NestedWalk& modules);
  void module(const DelayModuleRecord& m, const NestedWalk& functions);

  bool in_delay = false;  // failure() ends the delay-load listing
};

// The members of the file's object: where the walk found the import
// directory, "modules" with their "functions" (names in full), the same of
// the delay-load import table, and the texts of the failures that
// error_members() writes at the end.
struct ListingJson {
  JsonWriter& json;
  const char* error = nullptr;        // the first line that says why the listing failed
  const char* delay_error = nullptr;  // why the delay-load listing failed
  bool in_delay = false;

  bool verbose() const { return false; }
  void line(const char* text) {
    if (error == nullptr) error = text;  // the first line says why; "cannot skip DOS stub" follows it
  }
  void headers(const ListingHeaders&) {}
  void section_count(unsigned) {}
  void import_directory(std::uint32_t rva, std::uint32_t size);
  void no_imports();
  void section_examined(const ListingSection&) {}
  void section_taken() {}
  void section_found(unsigned index) { json.member("section", index); }
  void listing(const NestedWalk& modules);
  void module(const ImportModuleRecord& m, const NestedWalk& functions);
  void function(const ImportFunctionRecord& f);
  void failure();
  void delay_directory(std::uint32_t rva, std::uint32_t size);
  void delay_not_found() { delay_error = delay_not_found_text; }
  void delay_section_found(unsigned index) { json.member("delay_section", index); }
  void delay_listing(const NestedWalk& modules);
  void module(const DelayModuleRecord& m, const NestedWalk& functions);
  // "error": `reason` when there is one, else the first failure's text;
  // "delay_error": why the delay-load listing failed.
  void error_members(const char* reason);
};

