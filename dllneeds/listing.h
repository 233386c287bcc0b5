// SPDX-License-Identifier: MIT
// dllneeds' listing of one file, for the program, the tests and the fuzz
// targets. Everything prints to standard output through the output layer.
#pragma once

#include <cstdint>

#include "image_view.h"
#include "json_writer.h"
#include "nt_layout.h"

// 1 in verbose mode ("-d"), 0 in quiet mode ("-q", the default).
extern int verbose;
// 1 when the text lists the delay-loaded imports after the others ("-a").
extern int all_imports;

// Lists one file. Returns 0 when the imports were listed (or there are none),
// otherwise the code of the step that failed: 1 not mapped, 2 DOS header,
// 3 NT headers unreadable, 4 no PE signature, 5 no sections, 6 section table
// unreadable, 7 import directory in no section, 8 import directory broken,
// 9 the file shrank or changed while it was read or its listing was cut by
// its budget, 10 the imports were listed but the delay-load import table
// (listed with "-a") is in no section or broken.
int process_file(const char* name);

// The walk from the DOS header to the import listing on the bytes of a view
// from `base`: the codes 0, 2 to 8 and 10 of process_file.
int list_image(const std::uint8_t* base);

// Checks the DOS header at `base` and returns the position of the NT headers
// (not yet probed), or null after saying why.
const std::uint8_t* skip_dos_stub(const std::uint8_t* base);

// The index of the section header (among `count` probed headers at `headers`)
// whose raw data holds the RVA `address`, or -1. Quiet mode takes the first
// such section. Verbose mode lists every section, marks each one that holds
// the address, and takes the last of them.
int find_section(std::uint32_t address, unsigned count, const std::uint8_t* headers);

// Lists the import descriptors from `first` up to the one whose Name is 0,
// translating every address through `region`. Returns 0, or 1 when a
// descriptor, a module name, a name-table entry or a hint/name entry could
// not be read (after printing so).
int print_imports(const NtLayout& layout, const Region& region, const std::uint8_t* first);

// --json: the listing of one file as one JSON object on one line: the file,
// its modules with their functions and its delay-loaded modules, why it
// failed, its status (0, or 255 for a file that failed) and its result code.
// Every file gets its object; returns the result code as process_file.
int json_process_file(const char* name);
// The members of that object after "file" for the image of `length` bytes at
// `base` (the current view), and the object's end.
int json_list_mapped_image(JsonWriter& json, const std::uint8_t* base, std::uint32_t length);
// The walk of list_image with the JSON printer: the members between "size"
// and the result.
int json_list_image(JsonWriter& json, const std::uint8_t* base);
