// SPDX-License-Identifier: MIT
// The JSON of both programs against their schemas (schema/, JSON Schema
// draft 2020-12), checked by python3-jsonschema: over the samples, the
// hostile inputs and fuzz seeds (the amplifying ones cut by the budget), a
// table of crafted damaged images and files that cannot be read, and the
// real images of the corpus cache when it is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image_builder.h"
#include "json_check.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string modsurvey_schema = SCHEMA_DIR "/modsurvey.schema.json";
const std::string dllneeds_schema = SCHEMA_DIR "/dllneeds.schema.json";

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
    if (entry.is_regular_file()) found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The JSON of `files` for both programs (modsurvey with -r, and without it
// too when `both` is set).
void expect_schema(const std::vector<std::string>& files, bool both = false) {
  std::vector<std::string> modsurvey_args{"-r", "--json"}, dllneeds_args{"--json"};
  modsurvey_args.insert(modsurvey_args.end(), files.begin(), files.end());
  dllneeds_args.insert(dllneeds_args.end(), files.begin(), files.end());
  for (bool relocations : {false, true}) {
    if (!relocations && !both) continue;
    std::vector<std::string> args = modsurvey_args;
    if (!relocations) args.erase(args.begin());
    const JsonCheck check = schema_check(modsurvey_schema, run_modsurvey(args).out);
    EXPECT_TRUE(check.ok) << check.text;
  }
  const JsonCheck check = schema_check(dllneeds_schema, run_dllneeds(dllneeds_args).out);
  EXPECT_TRUE(check.ok) << check.text;
}

TEST(JsonSchema, SamplesHostileInputsAndSeeds) {
  std::vector<std::string> files;
  for (const char* sample : {"sample.dll", "sample64.dll", "sample-arm64.dll", "sample-mingw.dll"})
    files.push_back(std::string(SAMPLES_DIR) + "/" + sample);
  expect_schema(files, true);
  files.clear();
  for (const char* folder : {TESTDATA_DIR "/regress", FUZZ_SEEDS_DIR "/modsurvey_report", FUZZ_SEEDS_DIR "/dllneeds_listing",
                             FUZZ_SEEDS_DIR "/version_reader"}) {
    for (const std::string& f : files_in(folder)) {
      // Three shapes are cut only after a million small records, which the
      // validator takes minutes over; the others are cut in the same lists
      // (functions, slots, entries) after fewer records. All of them parse
      // (test_json_report).
      const bool slow = f.find("amplify-descriptors-share-a-thunk-table") != std::string::npos ||
                        f.find("amplify-sections-share-a-relocation-table") != std::string::npos ||
                        f.find("amplify-resource-levels-share-subdirectories") != std::string::npos;
      if (!slow) files.push_back(f);
    }
  }
  expect_schema(files);
}

TEST(JsonSchema, RealImagesOfTheCorpus) {
  const char* cache = std::getenv("CORPUS_CACHE");
  const char* home = std::getenv("HOME");
  const std::string corpus =
      (cache && *cache ? std::string(cache) : std::string(home ? home : "") + "/.cache/pe32-corpus") + "/files";
  const std::vector<std::string> files = files_in(corpus);
  if (files.empty()) GTEST_SKIP() << "no corpus cache at " << corpus;
  expect_schema(files);
}

// Each damaged shape ends a walk where the text says so; the JSON stays
// within its schema.
TEST(JsonSchema, DamagedImagesAndFilesThatCannotBeRead) {
  std::vector<std::string> files{scratch_directory() + "/missing.dll", scratch_directory(),
                                 write_scratch_file("empty.dll", std::string()),
                                 write_scratch_file("text.txt", std::string("not an image")),
                                 write_scratch_file("dos.exe", std::string("MZ") + std::string(80, '\0'))};
  const auto add = [&](const ImageBuilder& image, const char* name) { files.push_back(image.write(name)); };
  add(ImageBuilder().put32(0x80, 0x454E), "ne.exe");
  ImageBuilder sections;
  sections.file_header(&IMAGE_FILE_HEADER::NumberOfSections, 22);
  add(sections, "section-table.dll");
  add(ImportImage().directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x13F0, 0x28), "imports-past-end.dll");
  ImportImage module_name;
  module_name.unbound_descriptor(0x1000, 0x1100, 0x13FC, 0x1140).rva_put(0x13FC, {'A', 'B', 'C', 'D'});
  add(module_name, "module-name-past-end.dll");
  ImportImage bound;
  bound.descriptor(0, 0x1100, 0xFFFFFFFFu, 0, 0x1300, 0x13FC).rva_text(0x1300, "K.dll");
  bound.rva_put(0x1100, le32({0x80000001u, 0x80000002u, 0}));
  bound.rva_put(0x13FC, le32({0x1234}));
  add(bound, "bound-address-past-end.dll");
  ImportImage exports;
  exports.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, 0x1200, 40);
  exports.rva_put(0x1200, le32({0, 0, 0, 0x1300, 1, 3, 2, 0x13F8, 0x1380, 0x1390}));
  exports.rva_text(0x1300, "x.dll");
  exports.rva_put(0x1380, le32({0x1310, 0x13FE})).rva_put(0x1390, le16({0, 1}));
  exports.rva_text(0x1310, "First");
  add(exports, "exports-past-end.dll");
  ImportImage resources;
  resources.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, 0x1200, 0x100);
  resources.rva_put(0x1200, le32({0, 0, 0, 0x00030000}));  // three id entries
  resources.rva_put(0x1210, le32({3, 0x80000000u, 0x80000022u, 0x100, 6, 0x7FFFFFF0u}));
  add(resources, "resources-loop-and-past-end.dll");
  ImportImage relocations;
  relocations.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x1200, 0x10);
  relocations.rva_put(0x1200, le32({0x1000, 12, 0x3003, 0x2000, 4}));
  add(relocations, "relocation-block-too-short.dll");
  ImportImage bound_directory;
  bound_directory.directory(pe::IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT, 0x13F8, 0x10);
  bound_directory.rva_put(0x13F8, le32({0x5F5E1000u, 0x00020010u}));
  add(bound_directory, "bound-directory-past-end.dll");
  ImportImage delay;
  delay.directory(pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, 0x13F0, 0x20);
  add(delay, "delay-past-end.dll");
  // Whole tables of the shapes that carry times and 64-bit values: a PE32+
  // module bound in the old style, a delay-loaded module with its stamp,
  // PE32+ relocations.
  ImportImage whole(Layout::pe32plus);
  whole.descriptor(0, 0x1100, 0x5F5E1000u, 0xFFFFFFFFu, 0x1080, 0x1140).rva_text(0x1080, "K.dll");
  whole.thunks(0x1100, {0x8000000000000001ull, 0x1200, 0}).thunks(0x1140, {0x7FFE00001000ull, 0x180001000ull, 0});
  whole.hint_name(0x1200, 2, "Two");
  whole.directory(pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, 0x1300, 0x40);
  whole.rva_put(0x1300, le32({1, 0x1080, 0x1390, 0x13A0, 0x1100, 0, 0, 0x5F5E1000u}));
  whole.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x1340, 0x10);
  whole.rva_put(0x1340, le32({0x2000, 12})).rva_put(0x1348, le16({0xA008, 0x3004}));
  add(whole, "whole-pe32plus.dll");
  add(ImageBuilder(0x80, Layout::pe32plus).resize(0x80 + 200), "pe32plus-headers-cut.dll");
  expect_schema(files);
}

}  // namespace
