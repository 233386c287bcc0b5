// SPDX-License-Identifier: MIT
// dllneeds --json: one object per file with its result code, from the same
// walk as the listing; every line parsed by a real parser and checked
// against the text listing of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "image_builder.h"
#include "json_check.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

std::string hex_of(const std::string& bytes) {
  std::string hex;
  for (const unsigned char b : bytes) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
    if (entry.is_regular_file()) found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(JsonListing, EveryImageParsesAndAgreesWithTheText) {
  std::vector<std::string> files;
  for (const char* sample : {"sample.dll", "sample64.dll", "sample-arm64.dll", "sample-mingw.dll"})
    files.push_back(std::string(SAMPLES_DIR) + "/" + sample);
  for (const char* folder : {TESTDATA_DIR "/regress", FUZZ_SEEDS_DIR "/dllneeds_listing"}) {
    for (const std::string& f : files_in(folder)) files.push_back(f);
  }
  // The JSON lists the delay-loaded imports always, the text with "-a".
  std::vector<std::string> text_args{"-k", "-a"}, json_args{"--json"};
  text_args.insert(text_args.end(), files.begin(), files.end());
  json_args.insert(json_args.end(), files.begin(), files.end());
  const RunResult text = run_dllneeds(text_args), json = run_dllneeds(json_args);
  const JsonCheck parsed = canonical_json(json.out);
  EXPECT_TRUE(parsed.ok) << parsed.text;
  const JsonCheck keys = keys_distinct_without_case(json.out);
  EXPECT_TRUE(keys.ok) << keys.text;
  const JsonCheck agreed = json_agrees_with_text("dllneeds", text.out, json.out);
  EXPECT_TRUE(agreed.ok) << agreed.text;
  EXPECT_EQ(json.status, text.status);
}

// Each result code with the line that says why; the run goes on, and ends
// with 1 when any file failed.
TEST(JsonListing, EveryFileGetsItsResult) {
  struct Case {
    const char* what;
    std::string path;
    std::string members;  // as the parser gives them back, "file", "size" and the versions left out
  };
  ImageBuilder no_sections;
  no_sections.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 0x28);
  ImageBuilder short_table;
  short_table.file_header(&IMAGE_FILE_HEADER::NumberOfSections, 22);
  ImportImage broken;
  broken.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x13F0, 0x28);
  const Case cases[] = {
      {"missing", scratch_directory() + "/missing.dll",
       "\"error\":\"cannot load file\",\"reason\":\"No such file or directory\",\"result\":1,\"stage\":\"open\","
       "\"status\":255"},
      {"short", write_scratch_file("short.dll", std::string("MZ") + std::string(61, '\0')),
       "\"error\":\"not enough space for DOS-header\",\"result\":2,\"status\":255"},
      {"no MZ", ImageBuilder().put16(0, 0x4D5A).write(), "\"error\":\"not a DOS-stub\",\"result\":2,\"status\":255"},
      {"e_lfanew", ImageBuilder().put32(60, 0x10000).write(), "\"error\":\"not enough space for PE headers\",\"result\":3,\"status\":255"},
      {"signature", ImageBuilder().put32(0x80, 0x14550).write(), "\"error\":\"not a PE file\",\"result\":4,\"status\":255"},
      {"no sections", no_sections.write(), "\"error\":\"no sections???\",\"result\":5,\"status\":255"},
      {"section table", short_table.write(), "\"error\":\"not enough space for section headers\",\"result\":6,\"status\":255"},
      {"in the headers", ImportImage().directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x200, 0x28).write(),
       "\"error\":\"couldn't find import directory in sections\",\"import_directory\":{\"Size\":40,\"VirtualAddress\":512},"
       "\"result\":7,\"status\":255"},
      {"broken", broken.write(),
       "\"error\":\"!! import directory ended unexpectedly !!\",\"import_directory\":{\"Size\":40,\"VirtualAddress\":5104},"
       "\"modules\":[],\"result\":8,\"section\":0,\"status\":255"},
      {"no imports", ImportImage().directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0, 0).write(),
       "\"import_directory\":{\"Size\":0,\"VirtualAddress\":0},\"modules\":[],\"no_imports\":true,\"result\":0,\"status\":0"},
  };
  std::vector<std::string> args{"-d", "--json"};
  for (const Case& c : cases) args.push_back(c.path);
  const RunResult r = run_dllneeds(args);
  EXPECT_EQ(r.status, 1);
  const JsonCheck check = canonical_json(r.out);
  ASSERT_TRUE(check.ok) << check.text;
  std::size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t end = check.text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = check.text.substr(at, end - at);
    at = end + 1;
    // Every object carries both versions; "file", "size" and the versions
    // are left out of the comparison.
    EXPECT_NE(line.find("\"schema_version\":2"), std::string::npos) << line;
    EXPECT_NE(line.find("\"program_version\":\""), std::string::npos) << line;
    for (const std::string key : {"file", "size", "schema_version", "program_version"}) {
      std::size_t member = line.find("\"" + key + "\":");
      if (member == std::string::npos) continue;
      // The value ends at the comma or brace after it (none of these values
      // holds one).
      std::size_t end = line.find_first_of(",}", member);
      if (line[end] == ',') {
        ++end;
      } else if (line[member - 1] == ',') {
        --member;
      }
      line.erase(member, end - member);
    }
    EXPECT_EQ(line, "{" + c.members + "}");
  }
  EXPECT_EQ(run_dllneeds({"--json", ImportImage().directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0, 0).write()}).status, 0);
}

// The delay-loaded imports: always in the JSON (delay_modules), with the
// descriptor's fields and each function's thunk; a broken table gives
// result 10 and delay_error when the imports were whole. The text with -a
// says the same.
TEST(JsonListing, DelayLoadedImports) {
  ImportImage image;
  image.unbound_descriptor(0x1000, 0x1100, 0x1080, 0x1140).rva_text(0x1080, "KERNEL32.dll");
  image.rva_put(0x1100, le32({0x80000003, 0}));
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, 0x1300, 0x40);
  image.rva_put(0x1300, le32({1, 0x1380, 0x1390, 0x13A0, 0x13B0, 0, 0, 1600000000}));
  image.rva_text(0x1380, "WINMM.dll").rva_put(0x13B0, le32({0x12C0, 0}));
  image.hint_name(0x12C0, 5, "timeGetTime");
  const std::string whole = image.write("whole.dll");
  image.rva_put(0x1320, le32({1, 0x1380, 0, 0, 0x13FE, 0, 0, 0}));
  const std::string broken = image.write("broken.dll");
  const RunResult json = run_dllneeds({"--json", whole, broken});
  const JsonCheck check = canonical_json(json.out);
  ASSERT_TRUE(check.ok) << check.text;
  const std::string winmm =
      "{\"Attributes\":1,\"BoundImportAddressTableRVA\":0,\"DllNameRVA\":4992,\"ImportAddressTableRVA\":5024,"
      "\"ImportNameTableRVA\":5040,\"ModuleHandleRVA\":5008,\"TimeDateStamp\":1600000000,"
      "\"UnloadInformationTableRVA\":0,\"functions\":[{\"Hint\":5,\"name\":\"timeGetTime\",\"thunk_rva\":5024}],"
      "\"module\":\"WINMM.dll\",\"time_date_stamp_utc\":\"2020-09-13T12:26:40Z\"}";
  EXPECT_NE(check.text.find("\"delay_import_directory\":{\"Size\":64,\"VirtualAddress\":4864},\"delay_modules\":[" +
                            winmm + "],\"delay_section\":0,"),
            std::string::npos)
      << check.text;
  EXPECT_NE(check.text.find("\"delay_error\":\"!! delay-load import directory ended unexpectedly !!\",\"delay_import_directory\""),
            std::string::npos)
      << check.text;
  EXPECT_NE(check.text.find("\"result\":10,\"schema_version\":2,\"section\":0,\"size\":2048,\"status\":255}"),
            std::string::npos)
      << check.text;
  // The module of the import table with its descriptor's fields.
  EXPECT_NE(check.text.find("\"modules\":[{\"FirstThunk\":4416,\"ForwarderChain\":0,\"Name\":4224,"
                            "\"OriginalFirstThunk\":4352,\"TimeDateStamp\":0,\"binding\":\"none\","
                            "\"functions\":[{\"Ordinal\":3,\"thunk_rva\":4416}],\"module\":\"KERNEL32.dll\"}]"),
            std::string::npos)
      << check.text;
  EXPECT_EQ(json.status, 1);  // some file failed, the run went on
  const RunResult text = run_dllneeds({"-k", "-a", whole, broken});
  const JsonCheck agreed = json_agrees_with_text("dllneeds", text.out, json.out);
  EXPECT_TRUE(agreed.ok) << agreed.text;
  EXPECT_EQ(text.status, 1);
}

// "--json" is a word of its own before "--", a file name after it; the
// names in the JSON are whole (the text shows 50 characters of them).
TEST(JsonListing, TheWordAndWholeNames) {
  ImportImage image;
  image.unbound_descriptor(0x1000, 0x1100, 0x1080, 0x1140).rva_text(0x1080, "KERNEL32.dll");
  image.rva_put(0x1100, le32({0x1200, 0}));
  const std::string name = std::string(70, 'n') + "\xFF";
  image.hint_name(0x1200, 3, name);
  const std::string path = image.write();
  RunResult r = run_dllneeds({"--json", path});
  JsonCheck check = canonical_json(r.out);
  ASSERT_TRUE(check.ok) << check.text;
  EXPECT_NE(check.text.find("{\"Hint\":3,\"name\":\"" + std::string(70, 'n') + "\\ufffd\",\"name_hex\":\""), std::string::npos)
      << check.text;
  r = run_dllneeds({"--", "--json", path});
  EXPECT_EQ(r.out, "--json\ncannot load file\nno happy - aborting\n");
  EXPECT_EQ(r.status, 255);
}

// The functions' objects, byte for byte in both programs, on each side of
// the length up to which a name's object is put together in one piece:
// "name_hex" after a name that is not well-formed UTF-8, escapes, a name
// that the file's end cuts ("name_unterminated", at least 50 bytes), short
// and long, and an import by ordinal.
TEST(JsonListing, FunctionObjectsOfEveryNameLength) {
  for (const std::size_t cut_length : {std::size_t{60}, std::size_t{1500}}) {
    SCOPED_TRACE(cut_length);
    // The import directory and all it points to in a section of its own,
    // which the file's end ends at RVA 0x4000 (dllneeds reads them all
    // through the directory's section).
    ImportImage image;
    image.section(".names", 0x2000, 0x2000, 0x800, 0x40000040);
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x2000, 0x28);
    image.unbound_descriptor(0x2000, 0x2100, 0x2080, 0x2180).rva_text(0x2080, "K.dll");
    std::string expected = "\"functions\":[";
    std::vector<std::uint32_t> entries;
    const std::size_t lengths[] = {1, 1004, 1005, 1008, 1009};
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
      const std::uint32_t rva = 0x2200 + 0x500 * static_cast<std::uint32_t>(i);
      const bool well_formed = i % 2 == 0;
      const std::string name = std::string(lengths[i] - 1, 'n') + (well_formed ? "\"" : "\xFF");
      image.hint_name(rva, static_cast<std::uint16_t>(i), name);
      entries.push_back(rva);
      expected += "{\"Hint\":" + std::to_string(i) + ",\"name\":\"" + std::string(lengths[i] - 1, 'n') +
                  (well_formed ? "\\\"\"" : "\xEF\xBF\xBD\",\"name_hex\":\"" + hex_of(name) + "\"") +
                  ",\"thunk_rva\":" + std::to_string(0x2180 + 4 * i) + "},";
    }
    entries.push_back(0x80000007u);
    expected += "{\"Ordinal\":7,\"thunk_rva\":" + std::to_string(0x2180 + 4 * entries.size() - 4) + "},";
    // The last name runs to the end of the file.
    const std::uint32_t cut_rva = 0x4000 - 2 - static_cast<std::uint32_t>(cut_length);
    image.rva16(cut_rva, 9).rva_put(cut_rva + 2, std::vector<std::uint8_t>(cut_length, 'u'));
    entries.push_back(cut_rva);
    expected += "{\"Hint\":9,\"name\":\"" + std::string(cut_length, 'u') + "\",\"name_unterminated\":true,\"thunk_rva\":" +
                std::to_string(0x2180 + 4 * entries.size() - 4) + "}]";
    std::vector<std::uint8_t> table;
    for (const std::uint32_t entry : entries) {
      const std::vector<std::uint8_t> bytes = le32({entry});
      table.insert(table.end(), bytes.begin(), bytes.end());
    }
    image.rva_put(0x2100, table);
    const std::string path = image.write();
    for (const bool modsurvey : {false, true}) {
      SCOPED_TRACE(modsurvey ? "modsurvey" : "dllneeds");
      const RunResult r = modsurvey ? run_modsurvey({"--json", path}) : run_dllneeds({"--json", path});
      EXPECT_TRUE(canonical_json(r.out).ok) << r.out;
      EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    }
  }
}

}  // namespace
