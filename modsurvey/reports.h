// SPDX-License-Identifier: MIT
// The reports of modsurvey, one per kind of structure. Each prints to standard
// output through the output layer and returns nothing that its caller uses.
// A report that meets data it cannot read ends with report_failure() and
// returns: `return report_failure();`.
#pragma once

#include <cstdint>

#include "image_view.h"
#include "json_writer.h"
#include "nt_layout.h"
#include "output.h"

// Set by "-r": list base relocations entry by entry.
extern int show_relocations;
// Set by "-a": the text report ends with the Analysis block.
extern int show_analysis;

// The failure text of the directory reports when a read would leave the view.
inline constexpr const char* data_inaccessible = "      !! data inaccessible!!";

// Ends an open line, then prints the failure text on a line of its own.
inline void report_failure(const char* text = data_inaccessible) { out_failure(text); }

// The image being reported: the view's base, its NT headers (probed whole
// with their layout's size) and their layout.
struct ImageHeaders {
  const std::uint8_t* base;
  const std::uint8_t* nt;
  const NtLayout& layout;
};

// A data directory as the locator found it: in `region`, at `position` (the
// region's translation of its VirtualAddress), with its Size; `indent` is the
// indentation of its announcement.
struct DirectorySite {
  const ImageHeaders& image;
  Region region;
  const std::uint8_t* position;
  std::uint32_t size;
  int indent;
};

// A value and its name, for the tables of names that the reports print.
struct NamedValue {
  std::uint32_t value;
  const char* text;
};

template <std::size_t N>
const char* name_of(const NamedValue (&table)[N], std::uint32_t value) {
  for (const NamedValue& row : table) {
    if (row.value == value) return row.text;
  }
  return nullptr;
}

// A text of the file as "%.*s" prints it: up to `limit` bytes, ending early
// at a zero byte, and never past the end of the view.
inline void print_bounded_text(const std::uint8_t* p, std::size_t limit) {
  const std::size_t n = bounded_text_length(p, limit);
  if (n != 0) out_file_text(reinterpret_cast<const char*>(p), n);
}

void report_image(const std::uint8_t* base);
void report_sections(const ImageHeaders& image);
void report_directories(const ImageHeaders& image, const Region& region, int indent);

void report_exports(const Region& region, const std::uint8_t* directory);
void report_imports(const NtLayout& layout, const Region& region, const std::uint8_t* first_descriptor);
void report_bound_imports(const Region& region, const std::uint8_t* directory);
void report_relocations(const NtLayout& layout, const Region& region, const std::uint8_t* table);
void report_resource_directory(int indent, const std::uint8_t* resource_base,
                               const std::uint8_t* directory, int top_level);

// The JSON printers over the same walks: the members of the image's object
// (json_image: the headers, "sections" and "directories"), the lists of
// sections and of directories placed in the headers and in each section.
void json_image(JsonWriter& json, const std::uint8_t* base);
void json_sections(JsonWriter& json, const ImageHeaders& image);
void json_directories(JsonWriter& json, const ImageHeaders& image);
// The JSON of the directories of each kind, as members of the directory's
// object.
void json_imports(JsonWriter& json, const NtLayout& layout, const Region& region, const std::uint8_t* first_descriptor);
void json_delay_imports(JsonWriter& json, const ImageHeaders& image, const Region& region, const std::uint8_t* first);
void json_bound_imports(JsonWriter& json, const std::uint8_t* directory);
void json_relocations(JsonWriter& json, const std::uint8_t* table);
void json_exports(JsonWriter& json, const Region& region, const std::uint8_t* directory);
void json_resources(JsonWriter& json, const std::uint8_t* resource_base);
// The format's name of a data directory by its index
// ("IMAGE_DIRECTORY_ENTRY_EXPORT", ...).
const char* directory_format_name(int index);

// The version information of the file whose bytes are the `length` bytes at
// `file` (the view of the file being reported).
void report_version_info(const std::uint8_t* file, std::size_t length);
// The same as the member "version_info" of the file's JSON object.
void json_version_info(JsonWriter& json, const std::uint8_t* file, std::size_t length);

// The whole report of the named file, from its "filename:" line to its
// version information. Returns 0, or the exit status 255 when the file
// failed: it could not be mapped, it shrank while it was read, or its report
// was cut short because it would print far more than its size.
int report_file(const char* name);
// The same report (without the name and the mapping) of the image of
// `length` bytes at `base`, registered as the current view.
int report_mapped_image(const std::uint8_t* base, std::uint32_t length);

// The report of the named file as one JSON object on one line, also when
// the file cannot be read (the object then says why). Returns as report_file.
int json_report_file(const char* name);
// The members of that object after "file", for the image of `length` bytes
// at `base` (the current view), and the object's end.
int json_report_mapped_image(JsonWriter& json, const std::uint8_t* base, std::uint32_t length);
