// SPDX-License-Identifier: MIT
// The report of one image: the header walk, the section table walk and the
// directory locator hand their records to the printers, and each directory
// that the locator places is handed to the report of its kind. The text
// gives each region's directories after the region (the headers, then each
// section); the JSON lists the sections, then every placed directory.
#include <vector>

#include "directory_printer.h"
#include "directory_walk.h"
#include "header_printer.h"
#include "header_walk.h"
#include "reports.h"
#include "section_printer.h"
#include "section_walk.h"

namespace {

using namespace pe;

EntryPointPlace entry_point_place(const OptionalHeaderRecord& optional, const Region& region) {
  const std::uint32_t entry_point = static_cast<std::uint32_t>(optional.AddressOfEntryPoint);
  if (!region.holds(entry_point)) return {};
  return EntryPointPlace{true, entry_point - region.rva};
}

// The export directory's extent, which tells the loader's forwarders apart:
// an address inside it is a forwarder's text.
ExportExtent export_extent(const DirectoryPlacement& placement) { return {placement.VirtualAddress, placement.Size}; }

// --- The text ---------------------------------------------------------------

// The reports of the directories of each kind that the text walks.
void report_directory(const ImageHeaders& image, const Region& region, const LocatedDirectory& directory,
                      int indent) {
  const std::uint8_t* position = directory.position;
  switch (directory.placement.index) {
    case IMAGE_DIRECTORY_ENTRY_EXPORT:
      return report_exports(region, position, export_extent(directory.placement));
    case IMAGE_DIRECTORY_ENTRY_IMPORT: return report_imports(image.layout, region, position);
    case IMAGE_DIRECTORY_ENTRY_RESOURCE: return report_resource_directory(2 * indent, position, position, 1);
    case IMAGE_DIRECTORY_ENTRY_BASERELOC: return report_relocations(image.layout, region, position);
    case IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT: return report_bound_imports(region, position);
    default: return;
  }
}

// Each directory in the region announced, then reported.
void report_directories(const ImageHeaders& image, const ImageHeaderRecord& headers, const Region& region,
                        const std::uint32_t* section, int indent) {
  LocatedDirectory found[directory_count];
  const std::size_t count = locate_directories(headers.optional.DataDirectory, region, section, found);
  for (std::size_t i = 0; i < count; ++i) {
    const LocatedDirectory& directory = found[i];
    const FileText description =
        directory.placement.index == IMAGE_DIRECTORY_ENTRY_COPYRIGHT ? description_text(directory) : FileText{};
    print_directory_text(directory.placement, indent, description);
    report_directory(image, region, directory, indent);
  }
}

// Each section's lines, then the directories that lie in it.
class SectionText final : public SectionVisitor {
 public:
  SectionText(const ImageHeaders& image, const ImageHeaderRecord& headers) : image_(image), headers_(headers) {}
  void section(const SectionHeaderRecord& record, const Region& region) override {
    print_section_text(record, entry_point_place(headers_.optional, region));
    report_directories(image_, headers_, region, &record.index, 4);
  }
  void section_table_unreadable() override { print_section_table_unreadable_text(); }

 private:
  const ImageHeaders& image_;
  const ImageHeaderRecord& headers_;
};

// --- The JSON ---------------------------------------------------------------

// The members of the directories of each kind that the JSON walks.
void json_directory(JsonWriter& json, const ImageHeaders& image, const Region& region,
                    const LocatedDirectory& directory) {
  const std::uint8_t* position = directory.position;
  switch (directory.placement.index) {
    case IMAGE_DIRECTORY_ENTRY_EXPORT: return json_exports(json, region, position, export_extent(directory.placement));
    case IMAGE_DIRECTORY_ENTRY_IMPORT: return json_imports(json, image.layout, region, position);
    case IMAGE_DIRECTORY_ENTRY_RESOURCE: return json_resources(json, position);
    case IMAGE_DIRECTORY_ENTRY_BASERELOC: return json_relocations(json, image.layout, position);
    case IMAGE_DIRECTORY_ENTRY_COPYRIGHT: return print_description_json(json, description_text(directory));
    case IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT: return json_bound_imports(json, position);
    case IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT: return json_delay_imports(json, image, region, position);
    default: return;
  }
}

void json_directories(JsonWriter& json, const ImageHeaders& image, const ImageHeaderRecord& headers,
                      const Region& region, const std::uint32_t* section) {
  LocatedDirectory found[directory_count];
  const std::size_t count = locate_directories(headers.optional.DataDirectory, region, section, found);
  for (std::size_t i = 0; i < count; ++i) {
    JsonObjectScope object(json);
    print_directory_json(json, found[i].placement);
    json_directory(json, image, region, found[i]);
  }
}

// Each section an object of "sections"; the sections' regions are kept for
// the list of directories that follows, so that the table is walked once.
struct PlacedSection {
  std::uint32_t index;
  Region region;
};
class SectionJson final : public SectionVisitor {
 public:
  SectionJson(JsonWriter& json, const ImageHeaderRecord& headers, std::vector<PlacedSection>& sections)
      : json_(json), headers_(headers), sections_(sections) {}
  void section(const SectionHeaderRecord& record, const Region& region) override {
    print_section_json(json_, record, entry_point_place(headers_.optional, region));
    sections_.push_back(PlacedSection{record.index, region});
  }
  void section_table_unreadable() override { print_section_table_unreadable_json(json_); }

 private:
  JsonWriter& json_;
  const ImageHeaderRecord& headers_;
  std::vector<PlacedSection>& sections_;
};

}  // namespace

void report_image(const std::uint8_t* base) {
  const std::uint8_t* nt = nullptr;
  const NtLayout* layout = nullptr;
  const ImageHeaderRecord headers = walk_headers(base, &nt, &layout);
  print_header_text(headers);
  if (headers.kind != ImageKind::pe) return;
  const ImageHeaders image{base, nt, *layout};
  report_directories(image, headers, header_region(base, headers.optional), nullptr, 0);
  SectionText sections(image, headers);
  walk_section_table(base, nt + layout->section_headers, headers.file.NumberOfSections, sections);
}

void json_image(JsonWriter& json, const std::uint8_t* base) {
  const std::uint8_t* nt = nullptr;
  const NtLayout* layout = nullptr;
  const ImageHeaderRecord headers = walk_headers(base, &nt, &layout);
  print_header_json(json, headers);
  if (headers.kind != ImageKind::pe) return;
  const ImageHeaders image{base, nt, *layout};
  std::vector<PlacedSection> sections;
  {
    json.key("sections");
    JsonArrayScope list(json);
    SectionJson printer(json, headers, sections);
    walk_section_table(base, nt + layout->section_headers, headers.file.NumberOfSections, printer);
  }
  json.key("directories");
  JsonArrayScope list(json);
  json_directories(json, image, headers, header_region(base, headers.optional), nullptr);
  for (const PlacedSection& section : sections) json_directories(json, image, headers, section.region, &section.index);
}
