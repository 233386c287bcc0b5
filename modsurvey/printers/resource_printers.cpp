// SPDX-License-Identifier: MIT
// The text and JSON printers of the resource tree.
#include "resource_printers.h"

#include <cstring>

#include "json_report.h"
#include "line.h"
#include "locale_names.h"
#include "output.h"
#include "time_text.h"

namespace {

constexpr const char* inaccessible = "!! data inaccessible!!";
constexpr const char* loop_text = "!! resource directory loop!!";
constexpr const char* memory_text = "!! not enough memory to walk the resource tree !!";

}  // namespace

const char* resource_type_name(std::uint16_t id) {
  switch (id) {
    case 1: return "cursor";
    case 2: return "bitmap";
    case 3: return "icon";
    case 4: return "menu";
    case 5: return "dialog";
    case 6: return "string";
    case 7: return "fontdir";
    case 8: return "font";
    case 9: return "accelerators";
    case 10: return "RCdata";
    case 11: return "message table";
    case 12: return "group cursor";
    case 14: return "group icon";
    case 16: return "version info";
    default: return nullptr;
  }
}

void ResourceTextPrinter::directory_unreadable() { out_line(inaccessible); }
void ResourceTextPrinter::loop() { out_line(loop_text); }
void ResourceTextPrinter::out_of_memory() { out_failure(memory_text); }

// An entry's line replaced by the failure text.
void ResourceTextPrinter::entry_unreadable(std::uint32_t, int indent) {
  Line line;
  resource_printing::put_indent(line, indent);
  line.put(inaccessible, std::strlen(inaccessible)).end();
}

// The top-level directory opens the list of entries (at depth_ + 1); an
// entry's object is at depth_ + 2, and a subdirectory ends the object of
// the entry that leads to it.
void ResourceJsonPrinter::directory(const ResourceDirectoryRecord& d) {
  json_.key("directory").begin_object();
  json_.member("Characteristics", d.Characteristics);
  json_time_stamp(json_, "TimeDateStamp", "time_date_stamp_utc", d.TimeDateStamp);
  json_.member("MajorVersion", d.MajorVersion);
  json_.member("MinorVersion", d.MinorVersion);
  json_.member("NumberOfNamedEntries", d.NumberOfNamedEntries);
  json_.member("NumberOfIdEntries", d.NumberOfIdEntries);
  json_.end_object();
  if (d.depth == 0) {
    json_.key("entries").begin_array();
  } else {
    json_.end_object();
  }
}

void ResourceJsonPrinter::end_entry_with(const char* text) {
  json_.member_text("directory_error", text).end_object();
}

// A subdirectory's; the top level's is the member "error".
void ResourceJsonPrinter::directory_unreadable() {
  if (json_.depth() == depth_) {
    json_.member_text("error", inaccessible);
  } else {
    end_entry_with(inaccessible);
  }
}
void ResourceJsonPrinter::loop() { end_entry_with(loop_text); }

// The list of entries ends with the error element.
void ResourceJsonPrinter::out_of_memory() {
  if (json_.depth() == depth_) {
    json_.member_text("error", memory_text);
    return;
  }
  json_.close_to(depth_ + 1);
  json_error_element(json_, memory_text);
}

void ResourceJsonPrinter::entry_unreadable(std::uint32_t depth, int) {
  json_.begin_object().member("depth", depth).member_text("error", inaccessible).end_object();
}

