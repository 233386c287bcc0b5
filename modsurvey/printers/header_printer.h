// SPDX-License-Identifier: MIT
// The printers of the header walk's record: the text report's lines from
// "DOS-stub" to "Size of headers", and the JSON members from "DosHeader" to
// "OptionalHeader" (with its "DataDirectory").
#pragma once

#include "header_records.h"
#include "json_writer.h"

void print_header_text(const ImageHeaderRecord& headers);
void print_header_json(JsonWriter& json, const ImageHeaderRecord& headers);

// The format's name of a data directory by its index
// ("IMAGE_DIRECTORY_ENTRY_EXPORT", ...).
const char* directory_format_name(int index);
