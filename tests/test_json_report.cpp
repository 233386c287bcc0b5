// SPDX-License-Identifier: MIT
// modsurvey --json: one object per file on one line, from the same walks as
// the text report. Every line is parsed by a real parser, and the values that
// the text shows are read back from the text and compared with the JSON's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "amplification_shapes.h"
#include "image_builder.h"
#include "json_check.h"
#include "output.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// The image files of a folder, in a stable order.
std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
    if (entry.is_regular_file()) found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Both outputs of one run over `files`, with the options before them.
struct Both {
  RunResult text, json;
};
Both run_both(const std::vector<std::string>& options, const std::vector<std::string>& files) {
  std::vector<std::string> text_args = options, json_args = options;
  text_args.push_back("-k");
  json_args.push_back("--json");
  text_args.insert(text_args.end(), files.begin(), files.end());
  json_args.insert(json_args.end(), files.begin(), files.end());
  return Both{run_modsurvey(text_args), run_modsurvey(json_args)};
}

void expect_valid_and_agreeing(const Both& both) {
  const JsonCheck parsed = canonical_json(both.json.out);
  EXPECT_TRUE(parsed.ok) << parsed.text;
  const JsonCheck agreed = json_agrees_with_text("modsurvey", both.text.out, both.json.out);
  EXPECT_TRUE(agreed.ok) << agreed.text;
}

// The samples, the hostile inputs of the regression tests and the fuzz seeds
// (damaged images; the amplifying ones, whose reports are cut, are the
// budget's test below), without and with -r; and the real images of the
// corpus cache when it is there.
TEST(JsonReport, EveryImageParsesAndAgreesWithTheText) {
  std::vector<std::string> files;
  for (const char* sample : {"sample.dll", "sample64.dll", "sample-arm64.dll", "sample-mingw.dll"})
    files.push_back(std::string(SAMPLES_DIR) + "/" + sample);
  for (const char* folder : {TESTDATA_DIR "/regress", FUZZ_SEEDS_DIR "/modsurvey_report"}) {
    for (const std::string& f : files_in(folder)) {
      if (f.find("/amplify-") == std::string::npos) files.push_back(f);
    }
  }
  expect_valid_and_agreeing(run_both({}, files));
  expect_valid_and_agreeing(run_both({"-r"}, files));

  const char* cache = std::getenv("CORPUS_CACHE");
  const char* home = std::getenv("HOME");
  const std::string corpus = (cache && *cache ? std::string(cache) : std::string(home ? home : "") + "/.cache/pe32-corpus") + "/files";
  const std::vector<std::string> real = files_in(corpus);
  if (!real.empty()) expect_valid_and_agreeing(run_both({"-r"}, real));
}

// Each file gets its object, also one that cannot be read or is no image;
// the run goes on, and its status is that of the text mode at the end.
TEST(JsonReport, EveryFileGetsItsObject) {
  const std::string missing = scratch_directory() + "/missing.dll";
  const std::string folder = scratch_directory();
  const std::string empty = write_scratch_file("empty.dll", std::string());
  const std::string text = write_scratch_file("notes.txt", std::string("plain text"));
  const std::string dos = write_scratch_file("dos.exe", std::string("MZ") + std::string(100, '\0'));
  ImageBuilder ne;
  ne.nt32(0, 0x454E);
  const std::string other = ne.write("ne.exe");
  const std::string good = ImageBuilder().write("good.dll");

  RunResult r = run_modsurvey({"--json", missing, folder, empty, text, dos, other, good});
  EXPECT_EQ(r.status, 1);
  const JsonCheck check = canonical_json(r.out);
  ASSERT_TRUE(check.ok) << check.text;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < check.text.size();) {
    const std::size_t end = check.text.find('\n', at);
    lines.push_back(check.text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 7u) << check.text;
  // Every object says which shape it has and which program wrote it.
  const std::string program = "\"program_version\":\"" PROJECT_VERSION "\",";
  const std::string schema = "\"schema_version\":2,";
  EXPECT_EQ(lines[0], "{\"error\":\"(could not open)\",\"file\":\"" + missing + "\"," + program +
                          "\"reason\":\"No such file or directory\"," + schema + "\"stage\":\"open\",\"status\":255}");
  EXPECT_EQ(lines[1], "{\"error\":\"(could not open)\",\"file\":\"" + folder + "\"," + program +
                          "\"reason\":\"Is a directory\"," + schema + "\"stage\":\"open\",\"status\":255}");
  EXPECT_EQ(lines[2], "{\"error\":\"(mapping failed)\",\"file\":\"" + empty + "\"," + program +
                          "\"reason\":\"empty file\"," + schema + "\"stage\":\"mapping\",\"status\":255}");
  EXPECT_EQ(lines[3], "{\"DosHeader\":{\"e_magic\":27760},\"file\":\"" + text +
                          "\",\"format\":\"unknown\",\"format_text\":\"unknown type of file\"," + program + schema +
                          "\"size\":10,\"status\":0,\"version_info\":null}");
  EXPECT_EQ(lines[4], "{\"DosHeader\":{\"e_lfanew\":0,\"e_magic\":23117},\"file\":\"" + dos +
                          "\",\"format\":\"DOS\",\"format_text\":\"(no PE header, probably DOS executable)\"," + program +
                          schema + "\"size\":102,\"status\":0,\"version_info\":null}");
  EXPECT_NE(lines[5].find("\"format\":\"other\",\"format_text\":\"(Win16 or OS/2 signature)\""), std::string::npos);
  EXPECT_NE(lines[6].find("\"format\":\"PE32\""), std::string::npos);
  EXPECT_NE(lines[6].find("\"status\":0,"), std::string::npos);
  // The reasons go to standard error, as in the text mode.
  EXPECT_EQ(r.err, "modsurvey: " + missing + ": No such file or directory\nmodsurvey: " + folder +
                       ": Is a directory\nmodsurvey: " + empty + ": empty file\n");

  r = run_modsurvey({"--json", good, good});
  EXPECT_EQ(r.status, 0);
  // Files named before the word are reported as text.
  r = run_modsurvey({good, "--json", good});
  EXPECT_EQ(r.out.rfind("filename: ", 0), 0u);
  EXPECT_EQ(r.out.back(), '\n');
}

// Names of sections that are no UTF-8 and the certificate table, which
// holds a file offset, inside the file or past its end.
TEST(JsonReport, SectionNamesAndTheCertificateTable) {
  ImageBuilder image;
  image.section(std::string("\xE9t\xC3\xA9\x01", 5), 0x1000, 0x200, 0x400);
  image.directory(4, 0x400, 0x200);  // the whole file: 0x600 bytes
  RunResult r = run_modsurvey({"--json", image.write()});
  JsonCheck check = canonical_json(r.out);
  ASSERT_TRUE(check.ok) << check.text;
  EXPECT_NE(check.text.find("\"Name\":\"\\ufffdt\\u00e9\\u0001\",\"Name_hex\":\"e974c3a901\""), std::string::npos)
      << check.text;
  EXPECT_NE(check.text.find("{\"Size\":512,\"VirtualAddress\":1024,\"file_offset\":true,\"in_file\":true,\"index\":4,"
                            "\"name\":\"IMAGE_DIRECTORY_ENTRY_SECURITY\"}"),
            std::string::npos);
  image.directory(4, 0x400, 0x201);
  check = canonical_json(run_modsurvey({"--json", image.write()}).out);
  EXPECT_NE(check.text.find("\"in_file\":false"), std::string::npos) << check.text;
}

// The values that scripts trip over: the 64-bit fields as exact texts, the
// format's name of a machine that the text does not name, and the section
// alignment from all four bits of its field.
TEST(JsonReport, WideFieldsMachineNamesAndAlignment) {
  ImageBuilder image(0x80, Layout::pe32plus);
  image.optional_header(&IMAGE_OPTIONAL_HEADER64::ImageBase, 0xFFFFF80000000001ull)  // above 2^53
      .optional_header(&IMAGE_OPTIONAL_HEADER64::SizeOfStackCommit, 0);
  image.file_header(&IMAGE_FILE_HEADER::Machine, std::uint16_t{0x01C4});  // ARMNT: "unknown processor"
  struct Alignment {
    std::uint32_t field;
    const char* members;  // as the canonical form orders them
  };
  const Alignment alignments[] = {
      {0, "\"alignment\":null,\"alignment_field\":0,\"alignment_name\":\"none given\""},
      {1, "\"alignment\":1,\"alignment_field\":1,\"alignment_name\":\"IMAGE_SCN_ALIGN_1BYTES\""},
      // The text reads three bits and calls this one 1-byte-alignment.
      {9, "\"alignment\":256,\"alignment_field\":9,\"alignment_name\":\"IMAGE_SCN_ALIGN_256BYTES\""},
      {14, "\"alignment\":8192,\"alignment_field\":14,\"alignment_name\":\"IMAGE_SCN_ALIGN_8192BYTES\""},
      {15, "\"alignment\":null,\"alignment_field\":15,\"alignment_name\":\"reserved\""},
  };
  std::uint32_t at = 0x400;
  for (const Alignment& a : alignments) {
    image.section("s", 0x1000 + at, 0x10, at, 0x40000040 | a.field << 20);
    at += 0x10;
  }
  const std::string path = image.write();
  const JsonCheck check = canonical_json(run_modsurvey({"--json", path}).out);
  ASSERT_TRUE(check.ok) << check.text;
  for (const char* expected : {"\"ImageBase\":\"0xfffff80000000001\"", "\"SizeOfStackCommit\":\"0x0\"",
                               "\"machine_name\":\"IMAGE_FILE_MACHINE_ARMNT\",\"machine_text\":null"}) {
    EXPECT_NE(check.text.find(expected), std::string::npos) << expected << "\n" << check.text;
  }
  for (const Alignment& a : alignments) EXPECT_NE(check.text.find(a.members), std::string::npos) << a.members;
  EXPECT_NE(run_modsurvey({path}).out.find("built for machine: unknown processor: 01c4\n"), std::string::npos);
  // The recipe of the image base (docs/json.md) reads it with jq 1.6, whose
  // numbers are doubles, as exactly as the file holds it.
  const RunResult jq = run_program("/bin/sh", {"-c", "\"$0\" --json \"$1\" | jq -r '.OptionalHeader.ImageBase'",
                                               MODSURVEY_PATH, path});
  EXPECT_EQ(jq.out, "0xfffff80000000001\n");
}

// The delay-load import table, which the text names alone, is walked in the
// JSON with the checks of the import table: descriptors holding RVAs or
// (without the RVA attribute) virtual addresses, names by hint or ordinals,
// the name table missing, and a walk that runs off the view.
TEST(JsonReport, DelayLoadImports) {
  for (const Layout layout : {Layout::pe32, Layout::pe32plus}) {
    SCOPED_TRACE(layout == Layout::pe32 ? "PE32" : "PE32+");
    const std::uint64_t base = layout == Layout::pe32 ? 0x10000000u : 0x180000000ull;
    ImportImage image(layout);
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0, 0);
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, 0x1100, 0x60);
    // The VAs of the old descriptor lie inside the image.
    image.optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfImage, 0x2000);
    const std::uint32_t va = static_cast<std::uint32_t>(base);
    image.rva_put(0x1100, le32({1, 0x1300, 0x1200, 0x1240, 0x1260, 0, 0, 0}));
    // An old descriptor (no RVA bit) that mixes the forms: its name's address
    // is an RVA, the others are VAs.
    image.rva_put(0x1120, le32({0, 0x1310, 0x1204 + va, 0x1280 + va, 0, 0, 0, 0x5F5E1000}));
    image.rva_text(0x1300, "USER32.dll").rva_text(0x1310, "OLD.dll");
    image.thunks(0x1260, {0x12A0, (layout == Layout::pe32 ? 0x80000000ull : 0x8000000000000000ull) | 0x1234, 0});
    image.hint_name(0x12A0, 7, "MessageBoxA" + std::string(60, 'x'));
    image.thunks(0x1280, {0x1380 + base, 0});
    image.hint_name(0x1380, 1, "Old");
    // The third descriptor lies past the end of the file.
    image.rva_put(0x1140, le32({1, 0x1300, 0, 0x13FE, 0, 0, 0, 0}));
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, 0x1100, 0x60);
    const RunResult r = run_modsurvey({"--json", image.write()});
    const JsonCheck check = canonical_json(r.out);
    ASSERT_TRUE(check.ok) << check.text;
    EXPECT_NE(check.text.find(
                  "\"modules\":[{\"Attributes\":1,\"BoundImportAddressTableRVA\":0,\"DllNameRVA\":4864,"
                  "\"ImportAddressTableRVA\":4672,\"ImportNameTableRVA\":4704,\"ModuleHandleRVA\":4608,"
                  "\"TimeDateStamp\":0,\"UnloadInformationTableRVA\":0,\"functions\":[{\"Hint\":7,\"name\":\"MessageBoxA" +
                  std::string(60, 'x') + "\",\"thunk_rva\":4672},{\"Ordinal\":4660,\"thunk_rva\":" +
                  std::to_string(layout == Layout::pe32 ? 4676 : 4680) + "}],\"module\":\"USER32.dll\"},"
                  "{\"Attributes\":0,\"BoundImportAddressTableRVA\":0,\"DllNameRVA\":4880" +
                  ",\"ImportAddressTableRVA\":" + std::to_string(0x1280 + va) +
                  ",\"ImportNameTableRVA\":0,\"ModuleHandleRVA\":" + std::to_string(0x1204 + va) +
                  ",\"TimeDateStamp\":1600000000,\"UnloadInformationTableRVA\":0,"
                  "\"functions\":[{\"Hint\":1,\"name\":\"Old\",\"thunk_rva\":4736}],"
                  "\"module\":\"OLD.dll\",\"time_date_stamp_utc\":\"2020-09-13T12:26:40Z\"},{\"Attributes\":1,"),
              std::string::npos)
        << check.text;
    EXPECT_NE(check.text.find("\"functions\":[{\"error\":\"!! data inaccessible!!\"}],\"module\":\"USER32.dll\"}],"
                              "\"name\":\"IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT\""),
              std::string::npos)
        << check.text;
    // The text only names it.
    const RunResult text = run_modsurvey({image.write()});
    EXPECT_NE(text.out.find("at offset 0x100 (96 bytes): unknown directory\n\nVersion Info:") , std::string::npos) << text.out;
  }
}

// Bound addresses are texts "0x..." in both layouts (a reader whose numbers
// are doubles keeps every bit), beside the thunk's RVA; an old-style stamp
// has its time; relocation entries carry their RVA and the text's name.
TEST(JsonReport, BoundAddressesThunksAndRelocationEntries) {
  for (const Layout layout : {Layout::pe32, Layout::pe32plus}) {
    SCOPED_TRACE(layout == Layout::pe32 ? "PE32" : "PE32+");
    const bool wide = layout == Layout::pe32plus;
    ImportImage image(layout);
    image.descriptor(0, 0x1100, 1600000000, 0xFFFFFFFFu, 0x1080, 0x1140).rva_text(0x1080, "K.dll");
    image.thunks(0x1100, {wide ? 0x8000000000000001ull : 0x80000001ull, 0x1200, 0});
    image.thunks(0x1140, {wide ? 0x7FFE0000123456F1ull : 0x7FF00010ull, 0x80001000ull, 0});
    image.hint_name(0x1200, 2, "Two");
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x1340, 0x10);
    image.rva_put(0x1340, le32({0x2000, 12})).rva_put(0x1348, le16({0xA008, 0x3FFC}));
    const JsonCheck check = canonical_json(run_modsurvey({"-r", "--json", image.write()}).out);
    ASSERT_TRUE(check.ok) << check.text;
    const std::string thunk = std::to_string(wide ? 0x1148 : 0x1144);
    EXPECT_NE(check.text.find(std::string("\"TimeDateStamp\":1600000000,\"binding\":\"old style\",\"functions\":[") +
                              "{\"Ordinal\":1,\"bound_address\":\"" + (wide ? "0x7ffe0000123456f1" : "0x7ff00010") +
                              "\",\"thunk_rva\":4416},{\"Hint\":2,\"bound_address\":\"0x80001000\",\"name\":\"Two\","
                              "\"thunk_rva\":" + thunk + "}],\"module\":\"K.dll\",\"time_date_stamp_utc\":\"2020-09-13T12:26:40Z\"}"),
              std::string::npos)
        << check.text;
    EXPECT_NE(check.text.find(std::string("\"entries\":[{\"offset\":8,\"rva\":8200,\"type\":10,\"type_name\":\"") +
                              (wide ? "dir64" : "???") +
                              "\"},{\"offset\":4092,\"rva\":12284,\"type\":3,\"type_name\":\"fix hilo\"}]"),
              std::string::npos)
        << check.text;
  }
}

// The recipe for sections both writeable and executable (docs/json.md)
// finds nothing in the samples; here it finds the one section that is.
TEST(JsonReport, RecipeForWriteableAndExecutableSections) {
  const std::string readme = read_file(std::string(SAMPLES_DIR) + "/../docs/json.md");
  const std::size_t at = readme.find("    $ modsurvey --json *.dll | jq -r '.file as $f | .sections[]");
  ASSERT_NE(at, std::string::npos);
  const std::size_t filter = readme.find("jq -r", at);
  const std::string jq = readme.substr(filter, readme.find('\n', filter) - filter);
  ImageBuilder image;
  image.section(".text", 0x1000, 0x200, 0x400, 0x60000020);
  image.section(".wx", 0x2000, 0x200, 0x600, 0xE0000020);
  image.section(".data", 0x3000, 0x200, 0x800, 0xC0000040);
  const std::string path = image.write("wx.dll");
  const RunResult r = run_program("/bin/bash", {"-c", std::string(MODSURVEY_PATH) + " --json " + path + " | " + jq});
  EXPECT_EQ(r.out, path + " .wx\n") << r.err;
}

// The amplifying shapes are cut by the budget in the JSON too: the object
// stays valid, records the cut, and the file fails.
TEST(JsonReport, ACutReportIsOneValidObject) {
  for (const shapes::Shape& shape : shapes::all()) {
    const std::string name = shape.name;
    if (!(shape.programs & shapes::modsurvey)) continue;
    SCOPED_TRACE(name);
    const std::string path = shape.build(shape.count).write(name + ".dll");
    std::vector<std::string> args;
    if (*shape.modsurvey_option) args.push_back(shape.modsurvey_option);
    args.push_back("--json");
    args.push_back(path);
    const RunResult r = run_modsurvey(args);
    const JsonCheck check = canonical_json(r.out);
    ASSERT_TRUE(check.ok) << check.text.substr(0, 2000);
    if (name == "resource-chain") {
      // The text of a chain grows with the square of its depth (each level
      // indents every line below it); its JSON is a flat list with depths,
      // which grows with the chain alone and is not cut.
      EXPECT_EQ(r.status, 0);
      EXPECT_LT(r.out.size(), 400u * shape.count);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(check.text.find("\"cut\":true,"), std::string::npos);
    EXPECT_NE(check.text.find("\"error\":\"" + std::string(report_cut_text) + "\""), std::string::npos);
    EXPECT_NE(check.text.find(",\"status\":255"), std::string::npos);
    EXPECT_LE(r.out.size(), report_budget(shape.build(shape.count).bytes.size()) + 4096);
  }
}

}  // namespace
