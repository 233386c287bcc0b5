// SPDX-License-Identifier: MIT
// The directory locator: of the 16 data directories, each one whose address
// lies in the region being reported (the headers, or one section) is
// announced with its offset in the region and its size, and handed to the
// report of its kind.
#include <cstdint>

#include "reports.h"
#include "output.h"

namespace {

using namespace pe;

void report_export_site(const DirectorySite& site) { report_exports(site.region, site.position); }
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

struct DirectoryKind {
  const char* announcement;  // the line after "at offset ...: ", or null when the report writes it
  void (*report)(const DirectorySite&);  // null: the announcement is all
};

constexpr DirectoryKind directory_kinds[directory_count] = {
    /* IMAGE_DIRECTORY_ENTRY_EXPORT */ {"Export Directory", report_export_site},
    /* IMAGE_DIRECTORY_ENTRY_IMPORT */ {"Import Directory", report_import_site},
    /* IMAGE_DIRECTORY_ENTRY_RESOURCE */ {nullptr, report_resource_site},
    /* IMAGE_DIRECTORY_ENTRY_EXCEPTION */ {"Exception Directory", nullptr},
    /* IMAGE_DIRECTORY_ENTRY_SECURITY */ {"Security Directory", nullptr},
    /* IMAGE_DIRECTORY_ENTRY_BASERELOC */ {"Base Relocation Table", report_relocation_site},
    /* IMAGE_DIRECTORY_ENTRY_DEBUG */ {"Debug Directory", nullptr},
    /* IMAGE_DIRECTORY_ENTRY_COPYRIGHT */ {nullptr, report_description_site},
    /* IMAGE_DIRECTORY_ENTRY_GLOBALPTR */ {"Machine Value (MIPS GP)", nullptr},
    /* IMAGE_DIRECTORY_ENTRY_TLS */ {"TLS Directory", nullptr},
    /* IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG */ {"Load Configuration Directory", nullptr},
    /* IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT */ {"Bound Import Directory", report_bound_import_site},
    /* IMAGE_DIRECTORY_ENTRY_IAT */ {"Import Address Table", nullptr},
    /* 13 to 15 */ {"unknown directory", nullptr},
    {"unknown directory", nullptr},
    {"unknown directory", nullptr},
};

}  // namespace

void report_directories(const ImageHeaders& image, const Region& region, int indent) {
  const std::uint8_t* entries = image.nt + image.layout.data_directories;
  for (int i = 0; i < directory_count; ++i) {
    const std::uint8_t* entry = entries + sizeof(IMAGE_DATA_DIRECTORY) * i;
    const std::uint32_t address = load_field(entry, &IMAGE_DATA_DIRECTORY::VirtualAddress);
    const std::uint32_t size = load_field(entry, &IMAGE_DATA_DIRECTORY::Size);
    if (address == 0 || !region.holds(address)) continue;
    out_printf("\n%*sat offset %#x (%u bytes): ", indent, "", address - region.rva, size);
    const DirectoryKind& kind = directory_kinds[i];
    if (kind.announcement != nullptr) out_line(kind.announcement);
    if (kind.report != nullptr) kind.report(DirectorySite{image, region, region.at(address), size, indent});
  }
}
