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
  std::vector<std::string> text_args{"-k"}, json_args{"--json"};
  text_args.insert(text_args.end(), files.begin(), files.end());
  json_args.insert(json_args.end(), files.begin(), files.end());
  const RunResult text = run_dllneeds(text_args), json = run_dllneeds(json_args);
  const JsonCheck parsed = canonical_json(json.out);
  EXPECT_TRUE(parsed.ok) << parsed.text;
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
    std::string members;  // as the parser gives them back, "file" and "size" left out
  };
  ImageBuilder no_sections;
  no_sections.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 0x28);
  ImageBuilder short_table;
  short_table.file_header(&IMAGE_FILE_HEADER::NumberOfSections, 22);
  ImportImage broken;
  broken.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x13F0, 0x28);
  const Case cases[] = {
      {"missing", scratch_directory() + "/missing.dll",
       "\"error\":\"cannot load file\",\"reason\":\"No such file or directory\",\"result\":1,\"stage\":\"open\""},
      {"short", write_scratch_file("short.dll", std::string("MZ") + std::string(61, '\0')),
       "\"error\":\"not enough space for DOS-header\",\"result\":2"},
      {"no MZ", ImageBuilder().put16(0, 0x4D5A).write(), "\"error\":\"not a DOS-stub\",\"result\":2"},
      {"e_lfanew", ImageBuilder().put32(60, 0x10000).write(), "\"error\":\"not enough space for PE headers\",\"result\":3"},
      {"signature", ImageBuilder().put32(0x80, 0x14550).write(), "\"error\":\"not a PE file\",\"result\":4"},
      {"no sections", no_sections.write(), "\"error\":\"no sections???\",\"result\":5"},
      {"section table", short_table.write(), "\"error\":\"not enough space for section headers\",\"result\":6"},
      {"in the headers", ImportImage().directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x200, 0x28).write(),
       "\"error\":\"couldn't find import directory in sections\",\"import_directory\":{\"Size\":40,\"VirtualAddress\":512},"
       "\"result\":7"},
      {"broken", broken.write(),
       "\"import_directory\":{\"Size\":40,\"VirtualAddress\":5104},\"modules\":[{\"error\":\"!! import directory ended "
       "unexpectedly !!\"}],\"result\":8,\"section\":0"},
      {"no imports", ImportImage().directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0, 0).write(),
       "\"import_directory\":{\"Size\":0,\"VirtualAddress\":0},\"modules\":[],\"no_imports\":true,\"result\":0"},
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
    // Leave out "file" and "size", which each case has.
    const std::string file = "\"file\":\"" + c.path + "\"";
    const std::size_t f = line.find(file);
    ASSERT_NE(f, std::string::npos) << line;
    line.erase(f, file.size() + (line[f + file.size()] == ',' ? 1 : 0));
    const std::size_t size = line.find(",\"size\":");
    if (size != std::string::npos) line.erase(size, line.find_first_of(",}", size + 1) - size);
    if (line[1] == ',') line.erase(1, 1);
    EXPECT_EQ(line, "{" + c.members + "}");
  }
  EXPECT_EQ(run_dllneeds({"--json", ImportImage().directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0, 0).write()}).status, 0);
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
  EXPECT_NE(check.text.find("{\"Hint\":3,\"Name\":\"" + std::string(70, 'n') + "\\ufffd\",\"Name_hex\":\""), std::string::npos)
      << check.text;
  r = run_dllneeds({"--", "--json", path});
  EXPECT_EQ(r.out, "--json\ncannot load file\nno happy - aborting\n");
  EXPECT_EQ(r.status, 255);
}

}  // namespace
