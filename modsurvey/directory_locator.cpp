// SPDX-License-Identifier: MIT
// The directory locator: of the 16 data directories, each one whose address
// lies in the region being reported (the headers, or one section) is
// announced with its offset in the region and its size, and handed to the
// report of its kind.
#include <cstdint>

#include "json_report.h"
#include "reports.h"
#include "output.h"
#include "walkers.h"

namespace {

using namespace pe;

// The export directory's extent, which tells the loader's forwarders: the
// data directory's VirtualAddress (the position's address in the region) and Size.
ExportExtent export_extent(const DirectorySite& site) {
  const auto offset = reinterpret_cast<std::uintptr_t>(site.position) - reinterpret_cast<std::uintptr_t>(site.region.base);
  return {site.region.rva + static_cast<std::uint32_t>(offset), site.size};
}

void report_export_site(const DirectorySite& site) { report_exports(site.region, site.position, export_extent(site)); }
void report_import_site(const DirectorySite& site) {
  report_imports(site.image.layout, site.region, site.position);
}
void report_relocation_site(const DirectorySite& site) {
  report_relocations(site.image.layout, site.region, site.position);
}
void report_bound_import_site(const DirectorySite& site) { report_bound_imports(site.region, site.position); }

// The resource tree's announcement goes on with the indentation of its
// first line, which the resource report then continues.
void report_resource_site(const DirectorySite& site) {
  out_printf("Resource Directory\n%*s", 2 * site.indent, "");
  report_resource_directory(2 * site.indent, site.position, site.position, 1);
}

// The description string is its own announcement, printed in full: "%.*s"
// with the Size as an int precision (a negative one sets no limit).
void report_description_site(const DirectorySite& site) {
  out_text("Description String \"");
  print_bounded_text(site.position, static_cast<std::int32_t>(site.size) < 0 ? SIZE_MAX : site.size);
  out_text("\"\n");
}

// The description string in the JSON: the same bytes as in the text.
void json_description_site(JsonWriter& json, const DirectorySite& site) {
  const std::size_t limit = static_cast<std::int32_t>(site.size) < 0 ? SIZE_MAX : site.size;
  const std::uint8_t* text = site.position;
  json.file_text_member("description", reinterpret_cast<const char*>(text), bounded_text_length(text, limit));
}

void json_import_site(JsonWriter& json, const DirectorySite& site) {
  json_imports(json, site.image.layout, site.region, site.position);
}
void json_delay_import_site(JsonWriter& json, const DirectorySite& site) {
  json_delay_imports(json, site.image, site.region, site.position);
}
void json_bound_import_site(JsonWriter& json, const DirectorySite& site) { json_bound_imports(json, site.position); }
void json_export_site(JsonWriter& json, const DirectorySite& site) {
  json_exports(json, site.region, site.position, export_extent(site));
}
void json_resource_site(JsonWriter& json, const DirectorySite& site) { json_resources(json, site.position); }
void json_relocation_site(JsonWriter& json, const DirectorySite& site) { json_relocations(json, site.position); }

struct DirectoryKind {
  const char* announcement;  // the line after "at offset ...: ", or null when the report writes it
  void (*report)(const DirectorySite&);  // null: the announcement is all
  const char* report_name;   // what the text calls it
  void (*json)(JsonWriter&, const DirectorySite&);  // its members in the JSON, or null
};

constexpr DirectoryKind directory_kinds[directory_count] = {
    /* IMAGE_DIRECTORY_ENTRY_EXPORT */ {"Export Directory", report_export_site, "Export Directory", json_export_site},
    /* IMAGE_DIRECTORY_ENTRY_IMPORT */ {"Import Directory", report_import_site, "Import Directory", json_import_site},
    /* IMAGE_DIRECTORY_ENTRY_RESOURCE */ {nullptr, report_resource_site, "Resource Directory", json_resource_site},
    /* IMAGE_DIRECTORY_ENTRY_EXCEPTION */ {"Exception Directory", nullptr, "Exception Directory", nullptr},
    /* IMAGE_DIRECTORY_ENTRY_SECURITY */ {"Security Directory", nullptr, "Security Directory", nullptr},
    /* IMAGE_DIRECTORY_ENTRY_BASERELOC */ {"Base Relocation Table", report_relocation_site, "Base Relocation Table", json_relocation_site},
    /* IMAGE_DIRECTORY_ENTRY_DEBUG */ {"Debug Directory", nullptr, "Debug Directory", nullptr},
    /* IMAGE_DIRECTORY_ENTRY_COPYRIGHT */ {nullptr, report_description_site, "Description String", json_description_site},
    /* IMAGE_DIRECTORY_ENTRY_GLOBALPTR */ {"Machine Value (MIPS GP)", nullptr, "Machine Value (MIPS GP)", nullptr},
    /* IMAGE_DIRECTORY_ENTRY_TLS */ {"TLS Directory", nullptr, "TLS Directory", nullptr},
    /* IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG */ {"Load Configuration Directory", nullptr, "Load Configuration Directory", nullptr},
    /* IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT */ {"Bound Import Directory", report_bound_import_site, "Bound Import Directory", json_bound_import_site},
    /* IMAGE_DIRECTORY_ENTRY_IAT */ {"Import Address Table", nullptr, "Import Address Table", nullptr},
    // The text names the delay-load import table (13) alone; the JSON walks it.
    /* 13 to 15 */ {"unknown directory", nullptr, "unknown directory", json_delay_import_site},
    {"unknown directory", nullptr, "unknown directory", nullptr},
    {"unknown directory", nullptr, "unknown directory", nullptr},
};

// The text: each directory announced with its offset in the region and its
// size, then the report of its kind.
struct DirectoryText {
  const ImageHeaders& image;
  const Region& region;
  int indent;

  void directory(const DirectoryRecord& record) {
    out_printf("\n%*sat offset %#x (%u bytes): ", indent, "", record.address - region.rva, record.size);
    const DirectoryKind& kind = directory_kinds[record.index];
    if (kind.announcement != nullptr) out_line(kind.announcement);
    if (kind.report != nullptr) kind.report(DirectorySite{image, region, record.position, record.size, indent});
  }
};

// The JSON: each directory an object of the "directories" list, with the
// region that holds it.
struct DirectoryJson {
  JsonWriter& json;
  const ImageHeaders& image;
  const Region& region;
  std::int64_t section;  // the index of the section, or -1 for the headers

  void directory(const DirectoryRecord& record) {
    const DirectoryKind& kind = directory_kinds[record.index];
    json.begin_object();
    if (section < 0) {
      json.member_text("region", "headers");
    } else {
      json.member_text("region", "section").member("section", static_cast<std::uint64_t>(section));
    }
    json.member("index", static_cast<std::uint32_t>(record.index));
    json.member_text("name", directory_format_name(record.index)).member_text("report_name", kind.report_name);
    json.member("offset", record.address - region.rva);
    json.member("VirtualAddress", record.address).member("Size", record.size);
    if (kind.json != nullptr) kind.json(json, DirectorySite{image, region, record.position, record.size, 0});
    json.end_object();
  }
};

// The directories of each section, in the order of the section table.
struct SectionDirectoriesJson {
  JsonWriter& json;
  const ImageHeaders& image;

  void section_table_unreadable() {}
  void section(const SectionRecord& record) {
    DirectoryJson printer{json, image, record.region, record.index};
    walk_directories(image.nt, image.layout, record.region, printer);
  }
};

}  // namespace

void report_directories(const ImageHeaders& image, const Region& region, int indent) {
  DirectoryText text{image, region, indent};
  walk_directories(image.nt, image.layout, region, text);
}

void json_directories(JsonWriter& json, const ImageHeaders& image) {
  json.key("directories").begin_array();
  const Region headers{image.base, 0, static_cast<std::uint32_t>(load_nt(image.nt, image.layout.SizeOfHeaders))};
  DirectoryJson printer{json, image, headers, -1};
  walk_directories(image.nt, image.layout, headers, printer);
  SectionDirectoriesJson sections{json, image};
  walk_sections(image.base, image.nt, image.layout, sections);
  json.end_array();
}
