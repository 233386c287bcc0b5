// SPDX-License-Identifier: MIT
// The reports of modsurvey, one per kind of structure. Each prints to standard
// output through the output layer and returns nothing that its caller uses.
#pragma once

#include <cstdint>

#include "image_view.h"

// Set by "-r": list base relocations entry by entry.
extern int show_relocations;

// The failure text of the directory reports when a read would leave the view.
inline constexpr const char* data_inaccessible = "      !! data inaccessible!!";

// Ends an open line, then prints the failure text on a line of its own.
void report_failure(const char* text = data_inaccessible);

void report_image(const std::uint8_t* base);
void report_sections(const std::uint8_t* base, const std::uint8_t* nt);
void report_directories(const Region& region, const std::uint8_t* entries, int indent);

void report_exports(const Region& region, const std::uint8_t* directory);
void report_imports(const Region& region, const std::uint8_t* first_descriptor);
void report_bound_imports(const Region& region, const std::uint8_t* directory);
void report_relocations(const Region& region, const std::uint8_t* table);
void report_resource_directory(int indent, const std::uint8_t* resource_base,
                               const std::uint8_t* directory, int top_level);

// The version information of the named file, read by name after the file's
// view has been released.
void report_version_info(const char* file_name);
