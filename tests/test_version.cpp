// SPDX-License-Identifier: MIT
// The version information report, end to end through modsurvey on images
// with crafted version resources, and the version reader on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image_builder.h"
#include "platform_names.h"
#include "run_program.h"
#include "version_block_builder.h"
#include "version_reader.h"

namespace {

// Marks where a file's version part begins in modsurvey's output. The leading newline ties the
// match to the start of a line, and the text from here to the next "filename: " is what the tests
// compare.
const std::string heading = "\nVersion Info:\n";

// The version part of each file's report, in the order of the files.
std::vector<std::string> version_parts(const std::string& out) {
  std::vector<std::string> parts;
  // Each search resumes at the next file's "filename: " line. A report without the heading
  // therefore yields no part at all, and the caller notices it as a wrong number of parts rather
  // than as an empty string.
  for (std::size_t at = out.find(heading); at != std::string::npos; at = out.find(heading, at)) {
    at += heading.size();
    // The search is case-sensitive, so a listed "OriginalFilename: sample.dll" does not end the
    // part. A crafted version string holding "filename: " in lower case would cut it short.
    const std::size_t next = out.find("filename: ", at);
    parts.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next;
  }
  return parts;
}

// Runs modsurvey on the files and compares each one's version part.
void expect_version_parts(const std::vector<std::string>& files, const std::vector<std::string>& expected) {
  // All files go through one run, so the parts can be matched to the files by position. The run
  // must exit with 0 and print no errors, even when some of the images are damaged or hold no
  // version information.
  const RunResult r = run_modsurvey(files);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> parts = version_parts(r.out);
  // Guards the indexing below: a missing or extra part ends this helper here and prints the whole
  // output. The files and expected lists must be equally long, since files[i] labels the failure
  // of part i.
  ASSERT_EQ(parts.size(), expected.size()) << r.out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(parts[i], platform_text(expected[i]));
  }
}

// Shorthand for a test with a single image: wraps the block in an image, writes it and compares
// its one version part.
void expect_version_part(const std::vector<std::uint8_t>& block, const std::string& expected) {
  expect_version_parts({image_with_version(block).write()}, {expected});
}

// What a default-constructed FixedFileInfo is reported as. Tests that vary the string or
// translation nodes put this text in front of their own lines, so a change to the builder's
// defaults has to be repeated here.
const std::string default_fixed_lines =
    "File Version:    1.2.0.34\n"
    "Product Version: 1.2.0.0\n"
    "Flags:           (none)\n"
    "OS:              Win32 on NT\n"
    "Type:            DLL\n";

// One translation entry, stored as the bytes 09 04 B0 04: the low word 0x0409 is the language and
// the high word 0x04B0 the code page. It selects the string table with the key "040904b0", where
// the language comes first.
const std::vector<std::uint8_t> english = le32({0x04B00409});

// The table that the english translation entry selects, with one string in it. Without a
// Translation value naming that table, none of this text is reported.
VersionNode english_strings() {
  return string_file_info({string_table(u"040904b0", {version_string(u"CompanyName", u"Sample Company")})});
}

// The strings are stored in a different order from the one expected, because the report follows
// its own fixed order of names. BuildHost is not among those names and is dropped, while
// "companyNAME" is found and printed with the report's own spelling.
TEST(VersionInfo, StringsInTableOrderMatchedRegardlessOfCase) {
  // The text stays in the node but the value length says there is none, and the Comments line is
  // left out. LegalCopyright below has an empty text with its value length as built, and it does
  // get a line.
  VersionNode empty_value = version_string(u"Comments", u"ignored");
  empty_value.value_length = 0;
  const VersionNode tree = version_root(
      FixedFileInfo{.flags = 0x02}.bytes(),
      {string_file_info({string_table(
           u"040904B0",
           {version_string(u"ProductVersion", u"1.2"), version_string(u"BuildHost", u"not listed"),
            version_string(u"companyNAME", u"Sample Company"), version_string(u"OriginalFilename", u"sample.dll"),
            version_string(u"FileVersion", u"1.2.0.34"), empty_value, version_string(u"LegalCopyright", u""),
            version_string(u"FileDescription", u"Sample library")})}),
       var_file_info(english)});
  // The flag name is followed by a space, also when it is the last one, so the blank before the
  // line end in "Prerelease " belongs to the expected text.
  expect_version_part(tree.bytes(),
                      "File Version:    1.2.0.34\n"
                      "Product Version: 1.2.0.0\n"
                      "Flags:           Prerelease \n"
                      "OS:              Win32 on NT\n"
                      "Type:            DLL\n"
                      "- English (United States)\n"
                      "  CompanyName     : Sample Company\n"
                      "  FileDescription : Sample library\n"
                      "  FileVersion     : 1.2.0.34\n"
                      "  LegalCopyright  : \n"
                      "  OriginalFilename: sample.dll\n"
                      "  ProductVersion  : 1.2\n");
}

// Each case changes some fields of the default fixed part and names the one report line that must
// differ. Comparing all five lines also shows that the change does not leak into the other four.
TEST(VersionInfo, FixedPartTables) {
  struct Case {
    FixedFileInfo fixed;
    int line;  // the line of the default report that changes
    const char* text;
  };
  // Versions split into 16-bit halves, high half first: 0x8000FFFF gives 32768.65535. Flags are
  // masked before naming: 0x3F under mask 0x14 leaves 0x14, Patched and InfoInferred. A masked
  // result of zero prints "(none)", but 0xC0 is nonzero without a known name and prints nothing.
  // For the OS, the low word is named before "on" and the high word after it, so 0x40005 is
  // "(unknown) on NT". A device id is printed as signed, so 0xFFFFFFFE becomes -2.
  const Case cases[] = {
      {{.file_ms = 0xFFFF0000, .file_ls = 0x8000FFFF}, 0, "File Version:    65535.0.32768.65535"},
      {{.product_ms = 0x7FFF8000, .product_ls = 0x00010002}, 1, "Product Version: 32767.32768.1.2"},
      {{.flags_mask = 0x3F, .flags = 0x21}, 2, "Flags:           Debug SpecialBuild "},
      {{.flags_mask = 0xFF, .flags = 0xFF},
       2,
       "Flags:           Debug Prerelease Patched PrivateBuild InfoInferred SpecialBuild "},
      {{.flags_mask = 0xFF, .flags = 0xC0}, 2, "Flags:           "},
      {{.flags_mask = 0x00, .flags = 0x3F}, 2, "Flags:           (none)"},
      {{.flags_mask = 0x14, .flags = 0x3F}, 2, "Flags:           Patched InfoInferred "},
      {{.os = 0x00004}, 3, "OS:              Win32 on (unknown)"},
      {{.os = 0x50000}, 3, "OS:              (unknown) on (unknown)"},
      {{.os = 0x10001}, 3, "OS:              16-Bit Windows on MS-DOS"},
      {{.os = 0x20002}, 3, "OS:              16-Bit Presentation Manager on 16-Bit OS/2"},
      {{.os = 0x30003}, 3, "OS:              32-Bit Presentation Manager on 32-Bit OS/2"},
      {{.os = 0x40005}, 3, "OS:              (unknown) on NT"},
      {{.os = 0x140004}, 3, "OS:              Win32 on (unknown)"},
      {{.type = 0}, 4, "Type:            (unknown)"},
      {{.type = 1}, 4, "Type:            Exe"},
      {{.type = 3, .subtype = 0}, 4, "Type:            driver (unknown)"},
      {{.type = 3, .subtype = 1}, 4, "Type:            driver (printer)"},
      {{.type = 3, .subtype = 2}, 4, "Type:            driver (keyboard)"},
      {{.type = 3, .subtype = 3}, 4, "Type:            driver (language)"},
      {{.type = 3, .subtype = 4}, 4, "Type:            driver (screen)"},
      {{.type = 3, .subtype = 5}, 4, "Type:            driver (mouse)"},
      {{.type = 3, .subtype = 6}, 4, "Type:            driver (network)"},
      {{.type = 3, .subtype = 7}, 4, "Type:            driver (system)"},
      {{.type = 3, .subtype = 8}, 4, "Type:            driver (installable)"},
      {{.type = 3, .subtype = 9}, 4, "Type:            driver (sound)"},
      {{.type = 3, .subtype = 10}, 4, "Type:            driver (serial)"},
      {{.type = 3, .subtype = 11}, 4, "Type:            driver (unknown)"},
      {{.type = 4, .subtype = 0}, 4, "Type:            font (unknown)"},
      {{.type = 4, .subtype = 1}, 4, "Type:            font (raster)"},
      {{.type = 4, .subtype = 2}, 4, "Type:            font (vector)"},
      {{.type = 4, .subtype = 3}, 4, "Type:            font (truetype)"},
      {{.type = 4, .subtype = 4}, 4, "Type:            font (unknown)"},
      {{.type = 5, .subtype = 0x1234}, 4, "Type:            virtual device (VxD), device id == 4660"},
      {{.type = 5, .subtype = 0xFFFFFFFE}, 4, "Type:            virtual device (VxD), device id == -2"},
      {{.type = 6}, 4, "Type:            (unknown)"},
      {{.type = 7}, 4, "Type:            static Lib"},
      {{.type = 8}, 4, "Type:            (unknown)"},
      {{.type = 0x80000002}, 4, "Type:            (unknown)"},
  };
  std::vector<std::string> files, expected;
  for (const Case& c : cases) {
    // Without VarFileInfo the report ends after the Type line.
    files.push_back(image_with_version(version_root(c.fixed.bytes(), {}).bytes()).write());
    std::vector<std::string> lines = {"File Version:    1.2.0.34", "Product Version: 1.2.0.0",
                                      "Flags:           (none)", "OS:              Win32 on NT",
                                      "Type:            DLL"};
    // The line index counts from 0 for "File Version" to 4 for "Type", and has to stay within
    // these five entries.
    lines[c.line] = c.text;
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    expected.push_back(text);
  }
  // One call after the loop checks all the images in a single run of modsurvey, with expected[i]
  // belonging to files[i].
  expect_version_parts(files, expected);
}

// The entries are read as language in the low word and code page in the high word: 0x04B0040C
// looks for "040c04b0" and finds the key "040c04B0", since case does not matter. 0x04E40000 finds
// no table, yet its language line is still printed with nothing below it.
TEST(VersionInfo, SeveralTranslationsEachWithItsOwnTable) {
  // Translation order differs from table order; a table of the right language
  // but another code page is not taken; the neutral entry has no table.
  const VersionNode tree = version_root(
      FixedFileInfo{}.bytes(),
      {string_file_info({
           string_table(u"040904e4", {version_string(u"CompanyName", u"wrong code page")}),
           string_table(u"040704b0", {version_string(u"FileDescription", u"Testobjekt f\u00fcr die Werkzeuge"),
                                      version_string(u"CompanyName", u"Beispielwerke")}),
           string_table(u"040904b0", {version_string(u"CompanyName", u"Sample Company")}),
           string_table(u"040c04B0", {version_string(u"Comments",
                                                     // a pair, a lone high and a lone low surrogate
                                                     u"\xD83D\xDE00 \xD800x\xDC00")}),
       }),
       var_file_info(le32({0x04B00409, 0x04B00407, 0x04E40000, 0x04B0040C}))});
  // The languages follow the order of the translation entries, while the strings in each follow
  // the report's order, so CompanyName precedes FileDescription in the German part. The surrogate
  // pair D83D DE00 becomes the four UTF-8 bytes F0 9F 98 80, and each lone surrogate becomes '?'.
  expect_version_part(tree.bytes(), default_fixed_lines +
                                        "- English (United States)\n"
                                        "  CompanyName     : Sample Company\n"
                                        "- German (Germany)\n"
                                        "  CompanyName     : Beispielwerke\n"
                                        "  FileDescription : Testobjekt f\xC3\xBCr die Werkzeuge\n"
                                        "- Language Neutral\n"
                                        "- French (France)\n"
                                        "  Comments        : \xF0\x9F\x98\x80 ?x?\n");
}

// An entry takes four bytes and a remainder is ignored: three bytes give no entry and six bytes
// give one. With no entry the report stops after the fixed lines, although the image does hold an
// English string table.
TEST(VersionInfo, TranslationValueLengths) {
  // children[0] is the Translation node. Its value really holds four bytes, so the length set next
  // claims sixteen entries where one exists.
  VersionNode claims_more = var_file_info(english);
  claims_more.children[0].value_length = 64;  // cut at the node's end: one entry
  struct Case {
    const char* name;
    std::vector<VersionNode> children;
    const char* translations;
  };
  const Case cases[] = {
      {"no VarFileInfo", {english_strings()}, ""},
      {"empty", {english_strings(), var_file_info({})}, ""},
      {"three bytes", {english_strings(), var_file_info({0x09, 0x04, 0xB0})}, ""},
      {"six bytes",
       {english_strings(), var_file_info({0x09, 0x04, 0xB0, 0x04, 0x07, 0x04})},
       "- English (United States)\n  CompanyName     : Sample Company\n"},
      {"value past the node",
       {english_strings(), claims_more},
       "- English (United States)\n  CompanyName     : Sample Company\n"},
      {"key in another case",
       {english_strings(), VersionNode{u"VARFILEINFO", {}, 1, {VersionNode{u"translation", english, 0, {}}}}},
       "- English (United States)\n  CompanyName     : Sample Company\n"},
  };
  std::vector<std::string> files, expected;
  for (const Case& c : cases) {
    // The case name becomes the file name, so the path in a failure's trace tells which case it
    // was.
    files.push_back(image_with_version(version_root(FixedFileInfo{}.bytes(), c.children).bytes()).write(c.name));
    expected.push_back(default_fixed_lines + c.translations);
  }
  expect_version_parts(files, expected);
}

// A fixed part counts when all of its 52 bytes are there. When it is absent or too short the five
// lines vanish, but the translations and strings after it are still reported.
TEST(VersionInfo, WithoutFixedPartTheFiveLinesAreLeftOut) {
  const std::vector<std::uint8_t> fixed = FixedFileInfo{}.bytes();
  // 48 of the 52 bytes, with a value length that matches them: the value is intact as a node but
  // too short to be a fixed part.
  const std::vector<std::uint8_t> short_fixed(fixed.begin(), fixed.end() - 4);
  // Built from 40 bytes first, so that the node really ends there. Raising the value length
  // afterwards leaves the node's own size as it was computed, provided the builder keeps to the
  // overridden field.
  VersionNode fixed_past_node = version_root(std::vector<std::uint8_t>(fixed.begin(), fixed.begin() + 40), {});
  fixed_past_node.value_length = 52;  // claims 52 bytes, the node ends after 40
  std::vector<std::string> files = {
      image_with_version(version_root({}, {english_strings(), var_file_info(english)}).bytes()).write("none"),
      image_with_version(version_root(short_fixed, {english_strings(), var_file_info(english)}).bytes())
          .write("48 bytes"),
      image_with_version(fixed_past_node.bytes()).write("cut"),
  };
  const std::string listed = "- English (United States)\n  CompanyName     : Sample Company\n";
  // The third image has no child nodes, so once its fixed lines are left out nothing remains and
  // its part is the empty string. The heading is still printed, otherwise there would be no part
  // to compare.
  expect_version_parts(files, {listed, listed, ""});
}

// Each string is looked up by walking its table from the front, and a damaged node ends the walk
// instead of being skipped. In the tables of three strings, CompanyName lies before the damage and
// is printed, while the intact ProductVersion behind it is not.
TEST(VersionInfo, DamagedTreesFailTheQueriesThatReachTheDamage) {
  const std::vector<std::uint8_t> fixed = FixedFileInfo{}.bytes();
  // VarFileInfo is placed before StringFileInfo on purpose of the lookup: the translation is
  // reached before any damage in the strings, so the language line is expected even where no
  // string can be read. It also makes children[1] the StringFileInfo node.
  auto image_of = [&](std::vector<VersionNode> strings) {
    return version_root(fixed, {var_file_info(english), string_file_info({string_table(u"040904b0", strings)})});
  };
  const std::string english_line = "- English (United States)\n";

  // A string in the middle of its table whose wLength runs past the table:
  // only keys found before it are printed.
  VersionNode too_long = version_string(u"FileDescription", u"x");
  too_long.length = 200;
  // Key without its zero unit: runs to the node's end.
  VersionNode open_key{u"FileDescription", {}, 1, {}};
  open_key.terminate_key = false;
  VersionNode bad_type = version_string(u"FileDescription", u"x");
  // The other nodes here use type 0 for binary or 1 for text. A node with type 2 is treated as
  // damage, although its lengths and key are in order.
  bad_type.type = 2;
  VersionNode zero_length = version_string(u"FileDescription", u"x");
  // With a length of zero the next sibling would start at the same place, so a walk that trusted
  // it would never advance. The lookup has to give up here, which also hides ProductVersion.
  zero_length.length = 0;
  // wValueLength claims more units than the node holds, and no zero unit:
  // the text ends with the node.
  VersionNode unterminated{u"FileVersion", utf16_bytes(u"1.2.0"), 1, {}};
  // The text has 5 units and the claim is 40, so the reader must stop at the node's end and still
  // return "1.2.0".
  unterminated.value_length = 40;
  // The root's wLength passes the resource's end.
  VersionNode root_too_long = image_of({});
  // Four bytes more than the block really has. The resource is found, so the heading is followed
  // by an empty part and not by "(no version info)", but no query into the tree succeeds.
  root_too_long.length = static_cast<std::uint16_t>(root_too_long.bytes().size() + 4);
  VersionNode root_too_short = image_of({});
  // Less than the six bytes that the three 16-bit header fields take, so the root cannot even hold
  // its own header.
  root_too_short.length = 5;
  // StringFileInfo's wLength passes the root's end.
  VersionNode table_past_root = image_of({version_string(u"CompanyName", u"Sample Company")});
  // The whole tree's size used as the length of a child. As the child starts some way into the
  // root, behind the header and the fixed part, its end must lie past the root's end.
  table_past_root.children[1].length = static_cast<std::uint16_t>(table_past_root.bytes().size());

  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;
    std::string expected;
  };
  const std::string company = "  CompanyName     : Sample Company\n";
  const VersionNode company_node = version_string(u"CompanyName", u"Sample Company");
  const VersionNode product_node = version_string(u"ProductVersion", u"1.2");
  // Two kinds of outcome: damage at the root leaves the part empty, while damage further down
  // keeps the fixed lines and the language line and costs the strings that can no longer be
  // reached.
  const Case cases[] = {
      {"too long", image_of({company_node, too_long, product_node}).bytes(),
       default_fixed_lines + english_line + company},
      {"open key", image_of({company_node, open_key, product_node}).bytes(),
       default_fixed_lines + english_line + company},
      {"bad type", image_of({company_node, bad_type, product_node}).bytes(),
       default_fixed_lines + english_line + company},
      {"zero length", image_of({company_node, zero_length, product_node}).bytes(),
       default_fixed_lines + english_line + company},
      {"unterminated", image_of({unterminated}).bytes(),
       default_fixed_lines + english_line + "  FileVersion     : 1.2.0\n"},
      {"root too long", root_too_long.bytes(), ""},
      {"root too short", root_too_short.bytes(), ""},
      {"table past root", table_past_root.bytes(), default_fixed_lines + english_line},
  };
  std::vector<std::string> files, expected;
  for (const Case& c : cases) {
    files.push_back(image_with_version(c.block).write(c.name));
    expected.push_back(c.expected);
  }
  expect_version_parts(files, expected);
}

TEST(VersionInfo, ResourceEntryIsTakenWhateverNumberOfRvaAndSizesSays) {
  const std::vector<std::uint8_t> block = version_root(FixedFileInfo{}.bytes(), {var_file_info(english)}).bytes();
  ImageBuilder no_directory_count = image_with_version(block);
  // The count of directories is set to zero while the resource directory entry itself stays in
  // place. The version information must still be found through that entry.
  no_directory_count.optional_header(&IMAGE_OPTIONAL_HEADER32::NumberOfRvaAndSizes, 0);
  expect_version_parts({no_directory_count.write()}, {default_fixed_lines + "- English (United States)\n"});
}

// Each image breaks one step on the way to the version data: the signature, the optional header's
// magic, one of the three directory levels, or the data entry. Every one must give the same single
// line and leave the exit status at 0.
TEST(VersionInfo, FilesWithoutVersionInformation) {
  const std::vector<std::uint8_t> block = version_root(FixedFileInfo{}.bytes(), {var_file_info(english)}).bytes();
  ImageBuilder no_resources;
  ImageBuilder not_pe = image_with_version(block);
  not_pe.put8(not_pe.nt, 'Q');
  ImageBuilder bad_magic = image_with_version(block);
  bad_magic.optional_header(&IMAGE_OPTIONAL_HEADER32::Magic, 0x107);
  ImageBuilder data_outside = image_with_version(block);
  data_outside.rva32(0x1048, 0x9000);  // no section holds the data's RVA
  ImageBuilder language_subdirectory = image_with_version(block);
  // A directory has a 16-byte header and then entries of 8 bytes, the id at +16 and the offset at
  // +20. The language level starts at 0x1030, and the high bit set here marks a further directory
  // where the data entry is expected.
  language_subdirectory.rva32(0x1030 + 20, 0x80000000);
  ImageBuilder type_leaf = image_with_version(block);
  // The opposite damage at the top level: 0x48 lacks the high bit, so the type entry points
  // straight at data where a directory of names should follow.
  type_leaf.rva32(0x1000 + 20, 0x48);
  ImageBuilder named_type = image_with_version(block);
  // The low bits are 0x10, which is the version type's id 16, but the high bit makes the field a
  // name. A comparison of the low word alone would wrongly accept it.
  named_type.rva32(0x1000 + 16, 0x80000010);  // a name string's offset, whatever its low bits
  ImageBuilder no_languages = image_with_version(block);
  // Clears both entry counts at +12 of the language directory. The entry's bytes are still there
  // but must not be used.
  no_languages.rva32(0x1030 + 12, 0);
  const std::vector<std::string> files = {
      no_resources.write("no resources"),
      write_scratch_file("text", std::string("plain text, not an image\n")),
      not_pe.write("no signature"),
      bad_magic.write("bad magic"),
      image_with_version(block, {.type_id = 6}).write("other type"),
      image_with_version(block, {.name_id = 2}).write("other id"),
      image_with_version(block, {.data_size = 0}).write("empty data"),
      image_with_version(block, {.data_size = 0x10000}).write("data past the file"),
      data_outside.write("data outside the sections"),
      language_subdirectory.write("language subdirectory"),
      type_leaf.write("type leaf"),
      named_type.write("named type"),
      no_languages.write("no languages"),
  };
  expect_version_parts(files, std::vector<std::string>(files.size(), "(no version info)\n"));
}

// The resource placed the way the loader places it: the section table
// behind an optional header of any size, PE32+ as well as PE32, the
// resource in the second section.
TEST(VersionInfo, FoundThroughTheSectionTableBehindTheOptionalHeader) {
  const std::vector<std::uint8_t> block =
      version_root(FixedFileInfo{}.bytes(), {english_strings(), var_file_info(english)}).bytes();
  // Writes the headers and the resource tree by hand, so the position of the section table depends
  // on optional_size alone. The magic is at the same offset in PE32 and PE32+, which is why the
  // 32-bit structure serves for both.
  auto build = [&](bool pe32_plus, std::uint16_t optional_size) {
    ImageBuilder image;
    // Directories: PE32 at optional header + 96, PE32+ at + 112.
    const std::uint32_t directories = 24 + (pe32_plus ? 112 : 96);
    image.optional_header(&IMAGE_OPTIONAL_HEADER32::Magic, pe32_plus ? 0x20B : 0x10B);
    image.file_header(&IMAGE_FILE_HEADER::SizeOfOptionalHeader, optional_size);
    // The number of directories is the field just before them. An entry takes 8 bytes, so the
    // resource entry, index 2, is at +16 with its address and at +20 with its size.
    image.nt32(directories - 4, 16);
    image.nt32(directories + 16, 0x2000);
    image.nt32(directories + 20, 0x100);
    image.file_header(&IMAGE_FILE_HEADER::NumberOfSections, 2);
    const std::size_t table = image.nt + 24 + optional_size;
    // Clears room for two section headers of 40 bytes, wiping what the builder may have put there.
    // The virtual sizes at +8 stay zero.
    image.put(table, std::vector<std::uint8_t>(80, 0));
    image.put32(table + 12, 0x1000).put32(table + 16, 0x200).put32(table + 20, 0x400);
    // The second section maps address 0x2000 to file offset 0x600. The block's address 0x2060
    // therefore resolves to 0x660, which is rsrc + 0x60. Going through the first section would
    // give the wrong place.
    image.put32(table + 40 + 12, 0x2000).put32(table + 40 + 16, 0x400).put32(table + 40 + 20, 0x600);
    const std::size_t rsrc = 0x600;
    // Type 16, name 1, language 0x409: three directories of 24 bytes at 0, 0x18 and 0x30, then the
    // data entry at 0x48. The value 1 << 16 sets the count of id entries to one and the count of
    // named entries to zero.
    image.put(rsrc, le32({0, 0, 0, 1 << 16, 16, 0x80000018}));
    image.put(rsrc + 0x18, le32({0, 0, 0, 1 << 16, 1, 0x80000030}));
    image.put(rsrc + 0x30, le32({0, 0, 0, 1 << 16, 0x409, 0x48}));
    // The data entry holds an address in the image, unlike the directory offsets above, which
    // count from the start of the resource.
    image.put(rsrc + 0x48, le32({0x2060, static_cast<std::uint32_t>(block.size()), 0, 0}));
    image.put(rsrc + 0x60, block);
    image.resize(0xA00);
    return image;
  };
  const std::string expected = default_fixed_lines + "- English (United States)\n  CompanyName     : Sample Company\n";
  // 0xE0 and 0xF0 are the sizes with 16 directories, 96 + 128 and 112 + 128. The size 0x100 for
  // PE32 adds 32 bytes, which a reader assuming a fixed header size would take for the section
  // table.
  expect_version_parts(
      {build(false, 0xE0).write("pe32"), build(false, 0x100).write("pe32 long"), build(true, 0xF0).write("pe32+")},
      {expected, expected, expected});
}

// Checks images read from the samples directory instead of built ones. Each language lists just
// the names its own table has, so PrivateBuild appears in the German part alone.
TEST(VersionInfo, SampleImages) {
  const std::string samples = SAMPLES_DIR;
  expect_version_parts({samples + "/sample.dll", samples + "/sample-mingw.dll"},
                       {"File Version:    1.2.0.34\n"
                        "Product Version: 1.2.0.0\n"
                        "Flags:           Prerelease \n"
                        "OS:              Win32 on NT\n"
                        "Type:            DLL\n"
                        "- English (United States)\n"
                        "  Comments        : Fixture for the image report tools\n"
                        "  CompanyName     : Sample Works\n"
                        "  FileDescription : Sample library\n"
                        "  FileVersion     : 1.2.0.34\n"
                        "  InternalName    : sample\n"
                        "  LegalCopyright  : Copyright 2024 Sample Works\n"
                        "  OriginalFilename: sample.dll\n"
                        "  ProductName     : Sample Tools\n"
                        "  ProductVersion  : 1.2\n"
                        "- German (Germany)\n"
                        "  Comments        : Testobjekt f\xC3\xBCr die Werkzeuge\n"
                        "  CompanyName     : Beispielwerke\n"
                        "  FileDescription : Beispielbibliothek\n"
                        "  FileVersion     : 1.2.0.34\n"
                        "  InternalName    : sample\n"
                        "  LegalCopyright  : Copyright 2024 Beispielwerke\n"
                        "  OriginalFilename: sample.dll\n"
                        "  PrivateBuild    : nur f\xC3\xBCr Tests\n"
                        "  ProductName     : Beispielwerkzeuge\n"
                        "  ProductVersion  : 1.2\n",
                        "File Version:    3.1.4.1\n"
                        "Product Version: 3.1.0.0\n"
                        "Flags:           (none)\n"
                        "OS:              Win32 on NT\n"
                        "Type:            DLL\n"
                        "- English (United States)\n"
                        "  CompanyName     : Sample Works\n"
                        "  FileDescription : Second sample library\n"
                        "  FileVersion     : 3.1.4.1\n"
                        "  InternalName    : sample-mingw\n"
                        "  OriginalFilename: sample-mingw.dll\n"
                        "  ProductName     : Sample Tools\n"
                        "  ProductVersion  : 3.1\n"});
}

// The reader's entry over a file's contents in memory, as a fuzzer drives it.
TEST(VersionReader, BlockFromMemory) {
  const std::vector<std::uint8_t> bytes =
      image_with_version(
          version_root(FixedFileInfo{}.bytes(),
                       {string_file_info({string_table(u"040904b0", {version_string(u"Comments", u"f\u00fcr")})}),
                        var_file_info({1, 2, 3, 4, 5, 6})})
              .bytes())
          .bytes;
  const std::uint32_t size = version_info_size(bytes.data(), bytes.size());
  ASSERT_GT(size, 0u);
  // Filled with 0xAA so that the query after the failed fill proves the block was cleared; a
  // zeroed buffer would hide a fill that left it untouched.
  std::vector<std::uint8_t> block(size, 0xAA);
  void* value = nullptr;
  std::uint32_t length = 0;

  // Too small a block is cleared and answers nothing.
  EXPECT_FALSE(version_info_fill(bytes.data(), bytes.size(), size - 1, block.data()));
  EXPECT_FALSE(version_query(block.data(), "\\", &value, &length));

  ASSERT_TRUE(version_info_fill(bytes.data(), bytes.size(), size, block.data()));
  ASSERT_TRUE(version_query(block.data(), "\\", &value, &length));
  EXPECT_EQ(length, 52u);
  const std::vector<std::uint8_t> fixed = FixedFileInfo{}.bytes();
  EXPECT_EQ(std::memcmp(value, fixed.data(), 52), 0);
  ASSERT_TRUE(version_query(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  // The query returns the raw value length, 6 bytes, and does not round it to whole entries as the
  // report does.
  EXPECT_EQ(length, 6u);
  ASSERT_TRUE(version_query(block.data(), "\\StringFileInfo\\040904B0\\comments", &value, &length));
  EXPECT_EQ(length, 4u);
  EXPECT_STREQ(static_cast<const char*>(value), "f\xC3\xBCr");
  EXPECT_FALSE(version_query(block.data(), "\\StringFileInfo\\040904b0\\CompanyName", &value, &length));
  // A path has to begin with a backslash; the bare key is refused although the node exists.
  EXPECT_FALSE(version_query(block.data(), "StringFileInfo", &value, &length));

  // Every prefix of the file: no read past it, no block for the short ones.
  for (std::size_t n = 0; n < bytes.size(); n += 7) {
    const std::uint32_t s = version_info_size(bytes.data(), n);
    if (s == 0) continue;
    std::vector<std::uint8_t> b(s);
    // Whatever size is reported for a prefix must also be enough to fill a block from that same
    // prefix, so the two functions have to agree on which files are acceptable.
    EXPECT_TRUE(version_info_fill(bytes.data(), n, s, b.data()));
  }
  EXPECT_EQ(version_info_size(bytes.data(), 0x400), 0u);  // the resource section cut off
}

}  // namespace
