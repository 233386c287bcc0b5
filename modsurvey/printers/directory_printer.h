// SPDX-License-Identifier: MIT
// The printers of the directory locator's records: each directory's
// announcement in the text ("at offset ... (n bytes): Export Directory") and
// the members of its object in the JSON's "directories" list.
#pragma once

#include "directory_records.h"
#include "file_text.h"
#include "json_writer.h"

// The announcement of a directory placed in a region whose lines are
// indented by `indent`. It ends its line, except for the resource directory,
// whose announcement goes on with the indentation of the tree's first line,
// which the resource report continues. The description string's text is its
// own announcement (`description`, used for that directory alone).
void print_directory_text(const DirectoryPlacement& directory, int indent, const FileText& description = {});

// The members of a directory's object before those of its kind: its region,
// index, names, offset, VirtualAddress and Size; the description string's
// text is one more member.
void print_directory_json(JsonWriter& json, const DirectoryPlacement& directory);
void print_description_json(JsonWriter& json, const FileText& description);
