// SPDX-License-Identifier: MIT
// Writes the crafted seed inputs of the fuzz targets: small images that reach
// each directory report (and a few damaged ones), bare version trees, and the
// shapes whose reports the budget of a file cuts (amplify-*.dll).
//
//   seed_images DIRECTORY   writes DIRECTORY/{modsurvey_report,dllneeds_listing,version_reader,dllneeds_closure}/...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "amplification_shapes.h"
#include "image_builder.h"
#include "version_block_builder.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> version_tree() {
  FixedFileInfo fixed;
  fixed.flags = 0x21;
  return version_root(fixed.bytes(),
                      {string_file_info({string_table(u"040904b0", {version_string(u"CompanyName", u"Example"),
                                                                    version_string(u"FileVersion", u"1.2.0.34"),
                                                                    version_string(u"ProductName", u"Caf\u00e9 \U0001F600")})}),
                       var_file_info(le32({0x04B00409}))})
      .bytes();
}

// One section (.data at RVA 0x1000, file offset 0x200) holding an import
// directory, an export directory, base relocations and a resource tree; a
// bound import directory and a description string in the headers.
ImageBuilder rich_image(bool name_table = true) {
  ImageBuilder image;
  image.file_header(&IMAGE_FILE_HEADER::Characteristics, 0x2102);
  image.optional_header(&IMAGE_OPTIONAL_HEADER32::AddressOfEntryPoint, 0x1010);
  image.optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfHeaders, 0x200);
  image.section(".data", 0x1000, 0x800, 0x200, 0xC0000040, 0x800);

  // Imports at 0x1100: two modules, one by name table, one by address table.
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1100, 60);
  image.rva_put(0x1100, le32({name_table ? 0x1200u : 0u, 0, 0, 0x1300, 0x1210, 0, 0, 0, 0x1310, 0x1220}));
  image.rva_put(0x1200, le32({0x1240, 0x80000007, 0}));
  image.rva_put(0x1220, le32({0x1260, 0}));
  if (!name_table) image.rva_put(0x1210, le32({0x1240, 0x80000007, 0}));
  image.rva_text(0x1300, "KERNEL32.dll");
  image.rva_text(0x1310, "USER32.dll");
  image.rva16(0x1240, 0x11);
  image.rva_text(0x1242, "GetProcAddress");
  image.rva16(0x1260, 0x22);
  image.rva_text(0x1262, "MessageBoxA");

  // Exports at 0x1400: three slots, two names.
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, 0x1400, 0x80);
  image.rva_put(0x1400, le32({0, 0x12345678, 0, 0x1460, 1, 3, 2, 0x1428, 0x1434, 0x143C}));
  image.rva_put(0x1428, le32({0x1010, 0, 0x1020}));
  image.rva_put(0x1434, le32({0x1444, 0x1450}));
  image.rva_put(0x143C, le16({0, 2}));
  image.rva_text(0x1444, "first");
  image.rva_text(0x1450, "third");
  image.rva_text(0x1460, "rich.dll");

  // Base relocations at 0x1500: two blocks and the end.
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x1500, 0x20);
  image.rva_put(0x1500, le32({0x1000, 12}));
  image.rva_put(0x1508, le16({0x3010, 0x0000}));
  image.rva_put(0x150C, le32({0x2000, 10}));
  image.rva_put(0x1514, le16({0xA123}));
  image.rva_put(0x1516, le32({0, 0}));

  // Resources at 0x1600: a named type, an icon and the version resource.
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, 0x1600, 0x200);
  const std::vector<std::uint8_t> tree = version_tree();
  image.rva_put(0x1600, le32({0, 0x5F000000, 0x00010004, (1 << 16) | 2, 0x800000C0, 0x80000028, 3, 0x80000040,
                              16, 0x80000058}));
  image.rva_put(0x1628, le32({0, 0, 0, 1 << 16, 1, 0x80000070}));  // named type's ids
  image.rva_put(0x1640, le32({0, 0, 0, 1 << 16, 1, 0x80000088}));  // icon ids
  image.rva_put(0x1658, le32({0, 0, 0, 1 << 16, 1, 0x800000A0}));  // version ids
  image.rva_put(0x1670, le32({0, 0, 0, 1 << 16, 0x409, 0xD0}));
  image.rva_put(0x1688, le32({0, 0, 0, 1 << 16, 0x407, 0xD0}));
  image.rva_put(0x16A0, le32({0, 0, 0, 1 << 16, 0x409, 0xE0}));
  image.rva16(0x16C0, 4);
  image.put_utf16(image.offset_of(0x16C2), u"ICON");
  image.rva_put(0x16D0, le32({0x1700, 4, 1252, 0}));
  image.rva_put(0x16E0, le32({0x1700, static_cast<std::uint32_t>(tree.size()), 0, 0}));
  image.rva_put(0x1700, tree);

  // In the headers: a bound import directory and a description string.
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT, 0x1A0, 0x30);
  image.put(0x1A0, le32({0x11223344, 0x00010018, 0x55667788, 0x00000028, 0, 0}));
  image.put_text(0x1A0 + 0x18, "KERNEL32.dll");
  image.put_text(0x1A0 + 0x28, "NTDLL.dll");
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_COPYRIGHT, 0x1E0, 12);
  image.put_text(0x1E0, "crafted seed");
  return image;
}

// A PE32+ image: 64-bit import tables by name and by ordinal, a module bound
// in the old style with a forwarder chain, and dir64 relocations.
ImageBuilder wide_image() {
  ImageBuilder image(0x80, Layout::pe32plus);
  image.file_header(&IMAGE_FILE_HEADER::Characteristics, 0x2022);
  image.section(".data", 0x1000, 0x800, 0x400, 0xC0000040, 0x800);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 60);
  image.rva_put(0x1000, le32({0x1100, 0, 0, 0x1300, 0x1120, 0x1140, 0x40000000, 0, 0x1310, 0x1160}));
  const auto thunks = [&image](std::uint32_t rva, std::initializer_list<std::uint64_t> entries) {
    for (std::uint64_t e : entries) {
      image.rva_put(rva, le32({static_cast<std::uint32_t>(e), static_cast<std::uint32_t>(e >> 32)}));
      rva += 8;
    }
  };
  thunks(0x1100, {0x1200, 0x8000000000000007ull, 0});
  thunks(0x1140, {0x1220, 0x8000000000000002ull, 0});
  thunks(0x1160, {0, 0x00007FF800001000ull, 0});
  image.rva_text(0x1300, "KERNEL32.dll").rva_text(0x1310, "OLDSTYLE.dll");
  image.rva16(0x1200, 0x11).rva_text(0x1202, "GetProcAddress");
  image.rva16(0x1220, 0x22).rva_text(0x1222, "Forwarded");
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x1500, 0x18);
  image.rva_put(0x1500, le32({0x1000, 12}));
  image.rva_put(0x1508, le16({0xA010, 0xA018}));
  image.rva_put(0x150C, le32({0, 0}));
  return image;
}

// The structures of the analyst's fields in one image of either layout: a
// Rich header, a debug directory with a CodeView record, REPRO and CET
// entries, TLS callbacks, a load config, an exception table and a .NET
// header with its metadata.
ImageBuilder analyst_image(Layout layout) {
  ImageBuilder image(0x100, layout);
  image.section(".text", 0x1000, 0x400, 0x400, 0x60000020);
  image.section(".rdata", 0x2000, 0xC00, 0x800, 0x40000040, 0x1000);
  image.rich_header({{0x00FF7809, 3}, {0x01047A46, 12}});
  const std::vector<std::uint8_t> guid = {0xE0, 0x04, 0x25, 0x3F, 0x89, 0x4F, 0xD3, 0x11,
                                          0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01};
  const std::uint32_t rsds = image.codeview_rsds(0x2100, guid, 3, "C:\\build\\seed.pdb");
  image.rva32(0x2180, 0x01);
  image.debug_directory(0x2000, {{2, rsds, 0x2100, 0x900}, {16, 0, 0, 0}, {20, 4, 0x2180, 0}});
  const std::uint64_t base = image.image_base();
  image.tls_directory(0x2200, base + 0x2240, {base + 0x1010, base + 0x1020, 0});
  const bool wide = layout == Layout::pe32plus;
  image.load_config(0x2300, wide ? 0x140 : 0xC0, wide ? 0x140 : 64,
                    {{wide ? 0x58u : 0x3Cu, wide ? 8u : 4u, base + 0x2400}, {wide ? 0x90u : 0x58u, 4, 0x10500}});
  image.rva_put(0x2480, le32({0x1000, 0x1010, 0x2500, 0x1010, 0x1020, 0x2500}));
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXCEPTION, 0x2480, 24);
  image.clr_header(0x2600, 0x9, 0x2700, "v4.0.30319", "Seed.dll", guid);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_images DIRECTORY\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> images;
  images.emplace_back("rich.dll", rich_image().bytes);
  images.emplace_back("address-table-only.dll", rich_image(false).bytes);
  {
    std::vector<std::uint8_t> cut = rich_image().bytes;
    cut.resize(0x200 + 0x520);  // ends inside the relocation table
    images.emplace_back("cut.dll", cut);
  }
  {
    // A resource subdirectory that refers back to the top level, and two
    // entries that share one subdirectory.
    ImageBuilder image = rich_image();
    image.rva_put(0x1628, le32({0, 0, 0, 2 << 16, 1, 0x80000000, 2, 0x80000040}));
    images.emplace_back("resource-loop.dll", image.bytes);
  }
  {
    // Sections that overlap, the NT headers at the end of the file.
    ImageBuilder image(0x40);
    image.section(".a", 0x1000, 0x100, 0x200);
    image.section(".b", 0x1000, 0x100, 0x200);
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 20);
    images.emplace_back("overlap.dll", image.bytes);
  }
  images.emplace_back("version.dll", image_with_version(version_tree()).bytes);
  images.emplace_back("wide64.dll", wide_image().bytes);
  images.emplace_back("analyst.dll", analyst_image(Layout::pe32).bytes);
  images.emplace_back("analyst64.dll", analyst_image(Layout::pe32plus).bytes);

  for (const auto& [name, bytes] : images) {
    write(root / "modsurvey_report" / name, bytes);
    write(root / "dllneeds_listing" / name, bytes);
    write(root / "version_reader" / name, bytes);
  }
  write(root / "version_reader" / "tree.bin", version_tree());
  {
    // The closure's folder: a program that imports from a.dll, delay-loads
    // b.dll and names an API set; a.dll forwards to b.dll and c.dll, b.dll
    // imports a.dll back and forwards to itself.
    ModuleImage program, a, b;
    program.imports = {{"a.dll", {"f", "g", "#2"}}, {"api-ms-win-core-test-l1-1-1.dll", {"c1", "c2"}}};
    program.delay_imports = {{"B.DLL", {"h"}}};
    a.exports = {{"f", ""}, {"g", "b.h"}, {"k", "c.c1"}};
    a.imports = {{"b.dll", {"h", "#1"}}};
    b.exports = {{"h", ""}, {"i", "b.#1"}};
    b.imports = {{"a", {"f", "k"}}};
    std::vector<std::uint8_t> seed = program.build();
    for (const ModuleImage* module : {&a, &b}) {
      const std::vector<std::uint8_t> bytes = module->build();
      seed.insert(seed.end(), {'-', '-', 'n', 'e', 'x', 't', '-', '-'});
      seed.insert(seed.end(), bytes.begin(), bytes.end());
    }
    write(root / "dllneeds_closure" / "closure.bin", seed);
  }
  for (const shapes::Shape& shape : shapes::all()) {
    const std::string name = std::string("amplify-") + shape.name + ".dll";
    const std::vector<std::uint8_t> bytes = shape.build(shape.count).bytes;
    if (shape.programs & shapes::modsurvey) write(root / "modsurvey_report" / name, bytes);
    if (shape.programs & shapes::dllneeds) write(root / "dllneeds_listing" / name, bytes);
    if (name.find("translations") != std::string::npos) write(root / "version_reader" / name, bytes);
  }
  return 0;
}
