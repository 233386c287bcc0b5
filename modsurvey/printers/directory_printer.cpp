// SPDX-License-Identifier: MIT
// The directory locator's output: each directory whose address lies in the
// region being reported (the headers, or one section) is announced with its
// offset in the region and its size, before the report of its kind.
#include "directory_printer.h"

#include <cstdint>

#include "header_printer.h"
#include "line.h"
#include "output.h"
#include "pe_format.h"

namespace {

using namespace pe;

// How the text announces a directory after "at offset ...: ".
enum class Announcement {
  line,         // its name on the line
  resource,     // its name, then the tree's first indentation
  description,  // the description string's text in quotes
};

// The text's name of each directory ("report_name" in the JSON) and how it
// is announced. The text names the delay-load import table (13) and the
// entries after it "unknown directory".
struct DirectoryKind {
  const char* text;
  Announcement announcement;
};
constexpr DirectoryKind directory_kinds[directory_count] = {
    /* IMAGE_DIRECTORY_ENTRY_EXPORT */ {"Export Directory", Announcement::line},
    /* IMAGE_DIRECTORY_ENTRY_IMPORT */ {"Import Directory", Announcement::line},
    /* IMAGE_DIRECTORY_ENTRY_RESOURCE */ {"Resource Directory", Announcement::resource},
    /* IMAGE_DIRECTORY_ENTRY_EXCEPTION */ {"Exception Directory", Announcement::line},
    /* IMAGE_DIRECTORY_ENTRY_SECURITY */ {"Security Directory", Announcement::line},
    /* IMAGE_DIRECTORY_ENTRY_BASERELOC */ {"Base Relocation Table", Announcement::line},
    /* IMAGE_DIRECTORY_ENTRY_DEBUG */ {"Debug Directory", Announcement::line},
    /* IMAGE_DIRECTORY_ENTRY_COPYRIGHT */ {"Description String", Announcement::description},
    /* IMAGE_DIRECTORY_ENTRY_GLOBALPTR */ {"Machine Value (MIPS GP)", Announcement::line},
    /* IMAGE_DIRECTORY_ENTRY_TLS */ {"TLS Directory", Announcement::line},
    /* IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG */ {"Load Configuration Directory", Announcement::line},
    /* IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT */ {"Bound Import Directory", Announcement::line},
    /* IMAGE_DIRECTORY_ENTRY_IAT */ {"Import Address Table", Announcement::line},
    /* 13 to 15 */ {"unknown directory", Announcement::line},
    {"unknown directory", Announcement::line},
    {"unknown directory", Announcement::line},
};

}  // namespace

void print_directory_text(const DirectoryPlacement& directory, int indent, const FileText& description) {
  // "\n%*sat offset %#x (%u bytes): " of the indent
  Line()
      .put('\n')
      .blanks(static_cast<std::size_t>(indent))
      .put("at offset ")
      .hex_alternate(directory.offset)
      .put(" (")
      .dec(directory.Size)
      .put(" bytes): ")
      .done();
  const DirectoryKind& kind = directory_kinds[directory.index];
  switch (kind.announcement) {
    case Announcement::line:
      return out_line(kind.text);
    case Announcement::resource:
      out_printf("%s\n%*s", kind.text, 2 * indent, "");
      return;
    case Announcement::description:
      // Printed in full, as the walk bounded it.
      out_text("Description String \"");
      if (description.length != 0) out_file_text(description.bytes, description.length);
      out_text("\"\n");
      return;
  }
}

void print_directory_json(JsonWriter& json, const DirectoryPlacement& directory) {
  if (directory.in_headers) {
    json.member_text("region", "headers");
  } else {
    json.member_text("region", "section").member("section", directory.section);
  }
  json.member("index", static_cast<std::uint32_t>(directory.index));
  json.member_text("name", directory_format_name(directory.index))
      .member_text("report_name", directory_kinds[directory.index].text);
  json.member("offset", directory.offset);
  json.member("VirtualAddress", directory.VirtualAddress).member("Size", directory.Size);
}

void print_description_json(JsonWriter& json, const FileText& description) {
  json.file_text_member("description", description.bytes, description.length);
}
