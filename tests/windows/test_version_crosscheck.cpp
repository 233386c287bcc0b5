// SPDX-License-Identifier: MIT
// The version report made with the platform's version service against the
// one made with the project's own reader.
//
// version_report_platform.exe is modsurvey's version report code over the
// platform's service (GetFileVersionInfoA and VerQueryValue);
// version_report_reader.exe is the same report code over the reader that
// modsurvey uses on every platform. Both name the languages through the same platform calls,
// so for the samples, the hostile inputs kept in tests/data, the cached corpus
// and every crafted tree below their reports must be the same, line for line,
// except where a difference is listed in platform_differences, each with its
// cause.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image_builder.h"
#include "run_program.h"
#include "version_block_builder.h"

namespace {

// Each file's version report in a run's output: from its "Version Info:"
// line to the next filename line.
std::vector<std::string> version_parts(const std::string& out) {
  const std::string heading = "\nVersion Info:\n";
  std::vector<std::string> parts;
  for (std::size_t at = out.find(heading); at != std::string::npos; at = out.find(heading, at)) {
    at += heading.size();
    const std::size_t next = out.find("\nfilename: ", at - 1);  // an empty report ends where it begins
    parts.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at));
    if (next == std::string::npos) break;
    at = next;
  }
  return parts;
}

struct Named {
  std::string name;
  std::string path;
};

// What the platform is known to give for a file, where it differs from the
// reader: its whole report, or (no report) a report whose fixed part is the
// reader's and whose translations are not.
struct Documented {
  std::string cause;
  std::optional<std::string> report;
};

std::string first_lines(const std::string& text, int count) {
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return text;
    at = end + 1;
  }
  return text.substr(0, at);
}

// With PE32_CROSSCHECK_DUMP set to a folder, each run's output is kept there.
void keep(const std::string& what, std::size_t group, const std::string& out) {
  const char* dump = std::getenv("PE32_CROSSCHECK_DUMP");
  if (!dump) return;
  std::ofstream(std::string(dump) + "/" + what + std::to_string(group) + ".txt", std::ios::binary) << out;
}

// Runs both programs on the files (in groups, to keep the command lines short)
// and compares each file's report.
void cross_check(const std::vector<Named>& files, const std::map<std::string, Documented>& documented = {}) {
  constexpr std::size_t group = 40;
  for (std::size_t first = 0; first < files.size(); first += group) {
    std::vector<std::string> args;
    for (std::size_t i = first; i < files.size() && i < first + group; ++i) args.push_back(files[i].path);
    const RunResult platform = run_program(VERSION_REPORT_PLATFORM_PATH, args);
    const RunResult reader = run_program(VERSION_REPORT_READER_PATH, args);
    keep("platform", first, platform.out);
    keep("reader", first, reader.out);
    EXPECT_EQ(platform.status, 0) << files[first].name;
    EXPECT_EQ(reader.status, 0) << files[first].name;
    const std::vector<std::string> platform_parts = version_parts(platform.out);
    const std::vector<std::string> reader_parts = version_parts(reader.out);
    ASSERT_EQ(platform_parts.size(), args.size()) << platform.err;
    ASSERT_EQ(reader_parts.size(), args.size()) << reader.err;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const Named& file = files[first + i];
      SCOPED_TRACE(file.name);
      const auto known = documented.find(file.name);
      if (known == documented.end()) {
        EXPECT_EQ(platform_parts[i], reader_parts[i]);
      } else if (known->second.report) {
        EXPECT_EQ(platform_parts[i], *known->second.report) << known->second.cause << "\nthe reader gives:\n"
                                                            << reader_parts[i];
      } else {
        EXPECT_EQ(first_lines(platform_parts[i], 5), first_lines(reader_parts[i], 5)) << known->second.cause;
        EXPECT_NE(platform_parts[i], reader_parts[i]) << known->second.cause << ": no longer differs";
      }
    }
  }
}

std::vector<Named> images_in(const std::filesystem::path& directory) {
  std::vector<Named> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, error)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    char magic[2] = {};
    std::ifstream(path, std::ios::binary).read(magic, 2);
    if (magic[0] == 'M' && magic[1] == 'Z') files.push_back({entry.path().filename().string(), path});
  }
  return files;
}

TEST(VersionCrossCheck, SamplesAndKeptInputs) {
  std::vector<Named> files = images_in(SAMPLES_DIR);
  const std::vector<Named> kept = images_in(TESTDATA_DIR);
  files.insert(files.end(), kept.begin(), kept.end());
  ASSERT_GE(files.size(), 2u);
  cross_check(files);

  // modsurvey.exe reads the version information with the project's reader,
  // as on Linux: its version report of each file is version_report_reader's
  // (of the kept inputs whose reports are cut short before it, nothing).
  int compared = 0;
  for (const Named& file : files) {
    SCOPED_TRACE(file.name);
    const std::vector<std::string> ours = version_parts(run_modsurvey({file.path}).out);
    if (ours.empty()) continue;
    EXPECT_EQ(ours, version_parts(run_program(VERSION_REPORT_READER_PATH, {file.path}).out));
    ++compared;
  }
  EXPECT_GE(compared, 2);
}

// The images of ../shared/corpus/fetch.sh, where it keeps them (the folder is
// found when the build is configured).
std::string corpus_files() { return CORPUS_FILES_DIR; }

TEST(VersionCrossCheck, Corpus) {
  const std::string folder = corpus_files();
  const std::vector<Named> files = folder.empty() ? std::vector<Named>{} : images_in(folder);
  if (files.empty()) GTEST_SKIP() << "no corpus in " << folder;
  cross_check(files, {{"wine64__kernel32.dll",
                       {"of the version resource's many languages the platform takes English (the user's), the "
                        "reader the first (Arabic)",
                        std::nullopt}}});
}

// A resource directory whose 16 bytes run past the end of its section and
// of the file: Wine's version service reads far past its buffer for it, and
// the guard around the platform's calls turns the fault into a file without
// version information.
TEST(VersionCrossCheck, AFaultInsideThePlatformsServiceEndsOnlyItsCall) {
  ImageBuilder image;
  image.section(".rsrc", 0x4000, 0x400, 0x400, 0x40000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, 0x4000 + 0x3F8, 1024);
  const std::string path = image.write("directory at the end");
  const RunResult r = run_program(VERSION_REPORT_PLATFORM_PATH, {path, path});
  EXPECT_EQ(r.status, 0);
  const std::string end = "\nVersion Info:\n(no version info)\n";
  const std::size_t first = r.out.find(end);
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(end, first + end.size()), r.out.size() - end.size());
}

const std::vector<std::uint8_t> english = le32({0x04B00409});

VersionNode english_strings() {
  return string_file_info({string_table(u"040904b0", {version_string(u"CompanyName", u"Sample Company")})});
}

std::vector<std::uint8_t> tree(std::vector<VersionNode> children, const FixedFileInfo& fixed = {}) {
  return version_root(fixed.bytes(), std::move(children)).bytes();
}

// The image with the SizeOfImage that its sections need, so that the
// platform's loader maps it.
ImageBuilder with_image_size(ImageBuilder image) {
  auto get16 = [&](std::size_t at) { return static_cast<std::uint32_t>(image.bytes[at] | image.bytes[at + 1] << 8); };
  auto get32 = [&](std::size_t at) { return get16(at) | get16(at + 2) << 16; };
  const std::uint32_t count = get16(image.nt + 4 + pe::field_offset(&IMAGE_FILE_HEADER::NumberOfSections));
  const std::size_t table = image.nt + 24 + get16(image.nt + 4 + pe::field_offset(&IMAGE_FILE_HEADER::SizeOfOptionalHeader));
  std::uint32_t end = 0x1000;
  for (std::uint32_t i = 0; i < count && table + 40 * (i + 1) <= image.bytes.size(); ++i) {
    const std::size_t header = table + 40 * i;
    const std::uint32_t virtual_end = get32(header + pe::field_offset(&IMAGE_SECTION_HEADER::VirtualAddress)) + get32(header + pe::field_offset(&IMAGE_SECTION_HEADER::VirtualSize));
    if (virtual_end > end) end = virtual_end;
  }
  image.optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfImage, (end + 0xFFF) & ~0xFFFu);
  return image;
}

std::vector<Named> crafted_trees() {
  std::vector<Named> files;
  auto add = [&files](const std::string& name, const ImageBuilder& image) {
    const ImageBuilder loadable = with_image_size(image);
    for (const auto& [file, bytes] : {std::pair{name + ".dll", &loadable}, std::pair{name, &image}}) {
      files.push_back({file, bytes->write(file)});
    }
  };
  auto add_tree = [&](const std::string& name, const std::vector<std::uint8_t>& block) {
    add(name, image_with_version(block));
  };

  // Well-formed trees.
  VersionNode empty_value = version_string(u"Comments", u"ignored");
  empty_value.value_length = 0;
  add_tree("strings matched regardless of case",
           tree({string_file_info({string_table(
                     u"040904B0",
                     {version_string(u"ProductVersion", u"1.2"), version_string(u"BuildHost", u"not listed"),
                      version_string(u"companyNAME", u"Sample Company"), empty_value,
                      version_string(u"LegalCopyright", u""), version_string(u"FileDescription", u"Sample library")})}),
                 var_file_info(english)},
                FixedFileInfo{.flags = 0x02}));
  add_tree("several translations",
           tree({string_file_info({
                     string_table(u"040904e4", {version_string(u"CompanyName", u"wrong code page")}),
                     string_table(u"040704b0",
                                  {version_string(u"FileDescription", u"Testobjekt f\u00fcr die Werkzeuge"),
                                   version_string(u"CompanyName", u"Beispielwerke")}),
                     string_table(u"040904b0", {version_string(u"CompanyName", u"Sample Company")}),
                     string_table(u"040c04B0", {version_string(u"Comments", u"\xD83D\xDE00 \xD800x\xDC00 \u4e2d")}),
                 }),
                 var_file_info(le32({0x04B00409, 0x04B00407, 0x04E40000, 0x04B0040C}))}));
  add_tree("no VarFileInfo", tree({english_strings()}));
  add_tree("empty translation", tree({english_strings(), var_file_info({})}));
  add_tree("translation of 3 bytes", tree({english_strings(), var_file_info({0x09, 0x04, 0xB0})}));
  add_tree("translation of 6 bytes", tree({english_strings(), var_file_info({0x09, 0x04, 0xB0, 0x04, 0x07, 0x04})}));
  add_tree("keys in another case",
           tree({english_strings(),
                 VersionNode{u"VARFILEINFO", {}, 1, {VersionNode{u"translation", english, 0, {}}}}}));
  add_tree("no fixed part", version_root({}, {english_strings(), var_file_info(english)}).bytes());
  {
    const std::vector<std::uint8_t> fixed = FixedFileInfo{}.bytes();
    add_tree("fixed part of 48 bytes",
             version_root(std::vector<std::uint8_t>(fixed.begin(), fixed.end() - 4),
                          {english_strings(), var_file_info(english)})
                 .bytes());
  }
  for (const auto& [name, fixed] : std::vector<std::pair<std::string, FixedFileInfo>>{
           {"fixed flags and types", {.flags_mask = 0x3F, .flags = 0x21, .os = 0x10001, .type = 3, .subtype = 9}},
           {"fixed VxD",
            {.file_ms = 0xFFFF0000, .file_ls = 0x8000FFFF, .os = 0x50000, .type = 5, .subtype = 0xFFFFFFFE}},
       }) {
    add_tree(name, tree({english_strings(), var_file_info(english)}, fixed));
  }

  // Damaged trees.
  {
    VersionNode claims_more = var_file_info(english);
    claims_more.children[0].value_length = 64;
    add_tree("translation value past its node", tree({english_strings(), claims_more}));

    const std::vector<std::uint8_t> fixed = FixedFileInfo{}.bytes();
    VersionNode fixed_past_node = version_root(std::vector<std::uint8_t>(fixed.begin(), fixed.begin() + 40), {});
    fixed_past_node.value_length = 52;
    add_tree("fixed part past its node", fixed_past_node.bytes());
  }
  {
    auto image_of = [](std::vector<VersionNode> strings) {
      return version_root(FixedFileInfo{}.bytes(),
                          {var_file_info(english), string_file_info({string_table(u"040904b0", std::move(strings))})});
    };
    const VersionNode company = version_string(u"CompanyName", u"Sample Company");
    const VersionNode product = version_string(u"ProductVersion", u"1.2");
    VersionNode too_long = version_string(u"FileDescription", u"x");
    too_long.length = 200;
    VersionNode open_key{u"FileDescription", {}, 1, {}};
    open_key.terminate_key = false;
    VersionNode bad_type = version_string(u"FileDescription", u"x");
    bad_type.type = 2;
    VersionNode zero_length = version_string(u"FileDescription", u"x");
    zero_length.length = 0;
    VersionNode unterminated{u"FileVersion", utf16_bytes(u"1.2.0"), 1, {}};
    unterminated.value_length = 40;
    VersionNode root_too_long = image_of({});
    root_too_long.length = static_cast<std::uint16_t>(root_too_long.bytes().size() + 4);
    VersionNode root_too_short = image_of({});
    root_too_short.length = 5;
    VersionNode table_past_root = image_of({company});
    table_past_root.children[1].length = static_cast<std::uint16_t>(table_past_root.bytes().size());
    add_tree("string past its table", image_of({company, too_long, product}).bytes());
    add_tree("key without its zero", image_of({company, open_key, product}).bytes());
    add_tree("node of type 2", image_of({company, bad_type, product}).bytes());
    add_tree("node of length 0", image_of({company, zero_length, product}).bytes());
    add_tree("text past its node", image_of({unterminated}).bytes());
    add_tree("root past the resource", root_too_long.bytes());
    add_tree("root of 5 bytes", root_too_short.bytes());
    add_tree("table past the root", table_past_root.bytes());
  }

  // Where the resource is, and where it is not.
  const std::vector<std::uint8_t> block = tree({english_strings(), var_file_info(english)});
  {
    ImageBuilder no_count = image_with_version(block);
    no_count.optional_header(&IMAGE_OPTIONAL_HEADER32::NumberOfRvaAndSizes, 0);
    add("NumberOfRvaAndSizes 0", no_count);
    ImageBuilder not_pe = image_with_version(block);
    not_pe.put8(not_pe.nt, 'Q');
    add("no signature", not_pe);
    ImageBuilder bad_magic = image_with_version(block);
    bad_magic.optional_header(&IMAGE_OPTIONAL_HEADER32::Magic, 0x107);
    add("bad magic", bad_magic);
    add("no resources", ImageBuilder());
    add("other type", image_with_version(block, {.type_id = 6}));
    add("other id", image_with_version(block, {.name_id = 2}));
    add("empty data", image_with_version(block, {.data_size = 0}));
    add("data past the file", image_with_version(block, {.data_size = 0x10000}));
    ImageBuilder data_outside = image_with_version(block);
    data_outside.rva32(0x1048, 0x9000);
    add("data outside the sections", data_outside);
    ImageBuilder language_subdirectory = image_with_version(block);
    language_subdirectory.rva32(0x1030 + 20, 0x80000000);
    add("language subdirectory", language_subdirectory);
    ImageBuilder type_leaf = image_with_version(block);
    type_leaf.rva32(0x1000 + 20, 0x48);
    add("type leaf", type_leaf);
    ImageBuilder named_type = image_with_version(block);
    named_type.rva32(0x1000 + 16, 0x80000010);
    add("named type", named_type);
    ImageBuilder no_languages = image_with_version(block);
    no_languages.rva32(0x1030 + 12, 0);
    add("no languages", no_languages);
    ImageBuilder no_directory_size = image_with_version(block);
    no_directory_size.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, 0x1000, 0);
    add("resource directory of size 0", no_directory_size);
  }

  // Resource directories that the platform's loader reads its own way.
  {
    // .rsrc at RVA 0x1000, file offset 0x400: the root at 0x1000 with the
    // given entries, then the directories below the version type.
    auto resources = [](std::uint16_t named_count, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& root) {
      ImageBuilder image;
      image.section(".rsrc", 0x1000, 0x800, 0x400, 0x40000040);
      image.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, 0x1000, 0x800);
      image.rva16(0x1000 + 12, named_count).rva16(0x1000 + 14, static_cast<std::uint16_t>(root.size() - named_count));
      for (std::size_t i = 0; i < root.size(); ++i)
        image.rva_put(0x1010 + 8 * static_cast<std::uint32_t>(i), le32({root[i].first, root[i].second}));
      return image;
    };
    constexpr std::uint32_t subdirectory = 0x80000000u;
    using Languages = std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>;
    auto version_below = [](ImageBuilder& image, std::uint32_t at, const Languages& languages) {
      // id 1, then one entry per language, each with its data entry and block.
      image.rva_put(0x1000 + at, le32({0, 0, 0, 1 << 16, 1, subdirectory | (at + 0x18)}));
      image.rva_put(0x1000 + at + 0x18, le32({0, 0, 0, static_cast<std::uint32_t>(languages.size()) << 16}));
      std::uint32_t data = 0x1400;
      for (std::size_t i = 0; i < languages.size(); ++i) {
        const std::uint32_t entry = at + 0x100 + 16 * static_cast<std::uint32_t>(i);
        image.rva_put(0x1000 + at + 0x28 + 8 * static_cast<std::uint32_t>(i), le32({languages[i].first, entry}));
        image.rva_put(0x1000 + entry, le32({data, static_cast<std::uint32_t>(languages[i].second.size()), 0, 0}));
        image.rva_put(data, languages[i].second);
        data += (static_cast<std::uint32_t>(languages[i].second.size()) + 15) & ~15u;
      }
    };
    auto strings_of = [](const std::u16string& company) {
      return tree({string_file_info({string_table(u"040904b0", {version_string(u"CompanyName", company)})}),
                   var_file_info(english)});
    };
    ImageBuilder two_languages = resources(0, {{16, subdirectory | 0x40}});
    version_below(two_languages, 0x40, {{0x0407, strings_of(u"first language")}, {0x0409, strings_of(u"English")}});
    add("version resource in two languages", two_languages);
    // The types out of order: a search that halves the entries misses 16.
    ImageBuilder unsorted =
        resources(0, {{3, subdirectory | 0x30}, {24, subdirectory | 0x30}, {16, subdirectory | 0x40}});
    version_below(unsorted, 0x40, {{0x0409, strings_of(u"Sample Company")}});
    add("types out of order", unsorted);
    // The version type counted as a named entry, its Name a number.
    ImageBuilder counted_named = resources(1, {{16, subdirectory | 0x40}});
    version_below(counted_named, 0x40, {{0x0409, strings_of(u"Sample Company")}});
    add("numbered type counted as named", counted_named);
  }
  return files;
}

// Where the platform's version service (Wine 8's) reads a crafted tree
// otherwise than the reader, its report, with the cause. A case stands for
// both of its files: NAME.dll, which the platform maps through its loader
// (LoadLibraryExW as a data file, then FindResourceW), and NAME without an
// extension, which the loader does not take and which Wine's version service
// then reads with a walk of the file of its own; ".dll" or "(no extension)"
// names a difference of one file alone.
struct Difference {
  const char* name;
  std::string cause;
  std::string platform_report;
};

const std::string fixed_lines =
    "File Version:    1.2.0.34\n"
    "Product Version: 1.2.0.0\n"
    "Flags:           (none)\n"
    "OS:              Win32 on NT\n"
    "Type:            DLL\n";
const std::string english_line = "- English\n";  // Wine names 0x409 by its language alone
const std::string company_line = "  CompanyName     : Sample Company\n";

std::vector<Difference> platform_differences() {
  std::string zeros_as_translations = fixed_lines + english_line + company_line + "- Unknown language\n";
  for (int i = 0; i < 14; ++i) zeros_as_translations += english_line;  // Wine names language 0 "English"
  return {
      // Values: the platform hands out wValueLength as stored; the reader
      // cuts every value at its node's end.
      {"translation value past its node",
       "the 64 bytes of the translation value run on past its node, over the 'FE2X' that "
       "GetFileVersionInfo writes behind the tree, and zeros",
       zeros_as_translations},
      {"fixed part past its node", "the fixed part is taken although its node ends 12 bytes short of it",
       fixed_lines},
      {"text past its node", "the text runs on past its node into the 'FE2X' behind the tree, read as UTF-16",
       fixed_lines + english_line + "  FileVersion     : 1.2.0\xE4\x95\x86\xE5\xA0\xB2\n"},
      // Nodes: the platform matches a child's key before it looks at the
      // child, and checks no child against its parent's end; the reader ends
      // a search at the first malformed node.
      {"string past its table", "a string whose wLength runs past its table is still matched",
       fixed_lines + english_line + company_line + "  FileDescription : x\n"},
      {"key without its zero", "the key is read on past its node; the search goes on to the next node",
       fixed_lines + english_line + company_line + "  ProductVersion  : 1.2\n"},
      {"node of type 2", "any wType is taken (as text)",
       fixed_lines + english_line + company_line + "  FileDescription : x\n  ProductVersion  : 1.2\n"},
      {"node of length 0", "a node of wLength 0 is matched by its key; the search ends behind it",
       fixed_lines + english_line + company_line + "  FileDescription : x\n"},
      {"root past the resource", "a root whose wLength passes the resource's end is walked",
       fixed_lines + english_line},
      {"table past the root", "a StringFileInfo whose wLength passes the root's end is walked",
       fixed_lines + english_line + company_line},
      // Finding the resource.
      {"empty data",
       "a resource of size 0 gives a block of 4 bytes, into which GetFileVersionInfo writes 'FE2X'; read as "
       "a root (wLength 0x4546, wValueLength 0x5832) it has a fixed part of zeros",
       "File Version:    0.0.0.0\nProduct Version: 0.0.0.0\nFlags:           (none)\n"
       "OS:              (unknown) on (unknown)\nType:            (unknown)\n"},
      {"data past the file", "the part of the resource that the file holds is taken",
       fixed_lines + english_line + company_line},
      {"named type", "entries are told apart by the counts: an entry counted as numbered whose Name has bit 31 "
                     "set matches by its low 16 bits",
       fixed_lines + english_line + company_line},
      {"types out of order", "numbered entries are searched by halves, as if sorted: 16 behind 3 and 24 is not found",
       "(no version info)\n"},
      {"numbered type counted as named", "an entry counted as named is never taken for a number",
       "(no version info)\n"},
      {"resource directory of size 0", "a resource directory whose data-directory Size is 0 is not looked at",
       "(no version info)\n"},
      {"version resource in two languages",
       "the language is chosen by preference (neutral, the user's, English) before the first one",
       fixed_lines + english_line + "  CompanyName     : English\n"},
      {"NumberOfRvaAndSizes 0.dll",
       "the loader takes no data directory beyond NumberOfRvaAndSizes; the reader takes the resource entry "
       "where the layout puts it",
       "(no version info)\n"},
      {"data outside the sections.dll",
       "the loader maps the image by its RVAs and finds the data entry's RVA, outside every section, in "
       "zeros; every query then fails",
       ""},
      {"no languages (no extension)", "Wine's own walk takes the first entry of a directory that counts none",
       fixed_lines + english_line + company_line},
  };
}

TEST(VersionCrossCheck, CraftedTrees) {
  std::map<std::string, Documented> documented;
  for (const Difference& d : platform_differences()) {
    const std::string name = d.name;
    const std::string alone = " (no extension)";
    const Documented entry{d.cause, d.platform_report};
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) {
      documented[name] = entry;
    } else if (name.size() > alone.size() && name.compare(name.size() - alone.size(), alone.size(), alone) == 0) {
      documented[name.substr(0, name.size() - alone.size())] = entry;
    } else {
      documented[name + ".dll"] = entry;
      documented[name] = entry;
    }
  }
  cross_check(crafted_trees(), documented);
}

}  // namespace
