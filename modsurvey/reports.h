// SPDX-License-Identifier: MIT
// The entry points of modsurvey's reports: the report of a file (text and
// JSON) and the report of each kind of directory. Each prints to standard
// output through the output layer and returns nothing that its caller uses.
// What the reports share is in report_support.h, the option state in
// options.h.
#pragma once

#include <cstdint>

#include "export_walk.h"
#include "options.h"
#include "report_support.h"

// The headers, the directories in them, and the section table with the
// directories of each section.
void report_image(const std::uint8_t* base);

void report_exports(const Region& region, const std::uint8_t* directory, ExportExtent extent);
void report_imports(const NtLayout& layout, const Region& region, const std::uint8_t* first_descriptor);
void report_bound_imports(const Region& region, const std::uint8_t* directory);
void report_relocations(const NtLayout& layout, const Region& region, const std::uint8_t* table);
void report_resource_directory(int indent, const std::uint8_t* resource_base,
                               const std::uint8_t* directory, int top_level);

// The JSON over the same walks: the members of the image's object (the
// headers, "sections" and "directories").
void json_image(JsonWriter& json, const std::uint8_t* base);
// The JSON of the directories of each kind, as members of the directory's
// object.
void json_imports(JsonWriter& json, const NtLayout& layout, const Region& region, const std::uint8_t* first_descriptor);
void json_delay_imports(JsonWriter& json, const ImageHeaders& image, const Region& region, const std::uint8_t* first);
void json_bound_imports(JsonWriter& json, const std::uint8_t* directory);
void json_relocations(JsonWriter& json, const NtLayout& layout, const std::uint8_t* table);
void json_exports(JsonWriter& json, const Region& region, const std::uint8_t* directory, ExportExtent extent);
void json_resources(JsonWriter& json, const std::uint8_t* resource_base);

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
