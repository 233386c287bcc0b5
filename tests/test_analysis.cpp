// SPDX-License-Identifier: MIT
// The analyst's fields: the walks on crafted images (in process, on bytes
// registered as the view), the JSON members and the -a block of the real
// program, and the comparison with python3-pefile on the corpus.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis.h"
#include "budget.h"
#include "header_walk.h"
#include "image_map.h"
#include "import_checks.h"
#include "image_builder.h"
#include "image_view.h"
#include "json_check.h"
#include "sha256.h"
#include "md5.h"
#include "run_program.h"

namespace {

// The records of the image that `builder` holds, walked as the report walks
// them. The records point into builder.bytes: keep the builder.
AnalysisRecords analyze(const ImageBuilder& builder) {
  register_view(builder.bytes.data(), static_cast<std::uint32_t>(builder.bytes.size()));
  AnalysisRecords records = walk_analysis(builder.bytes.data());
  register_view(nullptr, 0);
  return records;
}

std::string md5_text(const std::string& text) {
  return md5_hex(md5(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// --- imphash --------------------------------------------------------------

// The transcription of the ordinal tables, checked by the SHA-256 of their
// lines "<ordinal>\t<name>\n" in ordinal order.
TEST(Imphash, OrdinalTablesAreTheFrozenOnes) {
  const struct {
    const imphash_tables::OrdinalName* table;
    std::size_t count;
    const char* sha256;
  } tables[] = {
      {imphash_tables::socket_ordinals, imphash_tables::socket_ordinals_count,
       "ac05a389f2957644885d931d6592b60d08b7798224f5237526b45ec62845a7fb"},
      {imphash_tables::oleaut32_ordinals, imphash_tables::oleaut32_ordinals_count,
       "cb8cec0ec7918de549d124954178f6c82f1a44d111023c37b2c47bc38844f964"},
  };
  for (const auto& t : tables) {
    std::string lines;
    for (std::size_t i = 0; i < t.count; ++i) {
      // The lookup searches by halves.
      if (i != 0) {
        ASSERT_LT(t.table[i - 1].ordinal, t.table[i].ordinal);
      }
      lines += std::to_string(t.table[i].ordinal) + "\t" + t.table[i].name + "\n";
    }
    const std::array<std::uint8_t, 32> digest =
        sha256(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size());
    std::string hex;
    for (const std::uint8_t byte : digest) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
    EXPECT_EQ(hex, t.sha256);
  }
  EXPECT_EQ(imphash_tables::socket_ordinals_count, 117u);
  EXPECT_EQ(imphash_tables::oleaut32_ordinals_count, 398u);
}

TEST(Imphash, LibraryPartAndOrdinalNames) {
  using namespace imphash_rules;
  const std::pair<const char*, const char*> libraries[] = {
      {"KERNEL32.DLL", "kernel32"},  {"comctl32.Ocx", "comctl32"},     {"ntoskrnl.sys", "ntoskrnl"},
      {"a.b.dll", "a.b"},            {"x.dllfoo", "x.dllfoo"},         {"mscoree", "mscoree"},
      {"video.drv", "video.drv"},    {"kernel32.dll ", "kernel32.dll "},    {"libvips-cpp-8.18.8.dll", "libvips-cpp-8.18.8"},
  };
  for (const auto& [name, part] : libraries) EXPECT_EQ(library_part(name), part) << name;
  EXPECT_EQ(ordinal_name("WS2_32.dll", 1), "accept");
  EXPECT_EQ(ordinal_name("wsock32.DLL", 1), "accept");
  EXPECT_EQ(ordinal_name("OLEAUT32.dll", 2), "SysAllocString");
  EXPECT_EQ(ordinal_name("ws2_32.dll", 9999), "ord9999");
  EXPECT_EQ(ordinal_name("kernel32.dll", 5), "ord5");
  EXPECT_EQ(ordinal_name("ws2_32", 1), "ord1");  // the full name, with its extension
  EXPECT_TRUE(valid_function_name("??0Foo@@QAE@XZ"));
  EXPECT_FALSE(valid_function_name("two words"));
  EXPECT_FALSE(valid_function_name(""));
  EXPECT_TRUE(valid_dll_name("api-ms-win-core-file-l1-1-0.dll"));
  EXPECT_TRUE(valid_dll_name("kernel32.dll "));  // a blank is a character of a name
  for (const char* bad : {"", "kernel\x01.dll", "a|b.dll", "a\x7f.dll", "a*.dll"}) EXPECT_FALSE(valid_dll_name(bad)) << bad;
}

// Imports: descriptor 0 at 0x1000, the names and tables after it.
struct Imports : ImportImage {
  explicit Imports(Layout layout = Layout::pe32) : ImportImage(layout, 0x3C) {}
  std::uint64_t by_ordinal(std::uint16_t o) const { return (layout == Layout::pe32 ? 0x80000000ull : 1ull << 63) | o; }
};

std::optional<std::string> imphash_of(const ImageBuilder& image) {
  const AnalysisRecords a = analyze(image);
  EXPECT_TRUE(a.imphash.has_value());
  return a.imphash ? a.imphash->hash : std::nullopt;
}

TEST(Imphash, WorkedExamplesInBothLayouts) {
  for (const Layout layout : {Layout::pe32, Layout::pe32plus}) {
    SCOPED_TRACE(layout == Layout::pe32 ? "PE32" : "PE32+");
    Imports one(layout);
    one.descriptor(0, 0x1100, 0, 0, 0x1080, 0x1200).rva_text(0x1080, "KERNEL32.dll");
    one.hint_name(0x1180, 0, "ExitProcess").thunks(0x1100, {0x1180, 0});
    EXPECT_EQ(imphash_of(one), "f9ade0aa18f660a34a4fa23392e21838");

    // A second descriptor, whose OriginalFirstThunk is 0: its FirstThunk.
    one.descriptor(1, 0, 0, 0, 0x1090, 0x1140).rva_text(0x1090, "msvcrt.dll");
    one.hint_name(0x11A0, 0, "printf").thunks(0x1140, {0x11A0, 0});
    EXPECT_EQ(imphash_of(one), "23285270545de4353386c2c1c9ed45a4");

    Imports socket(layout);
    socket.descriptor(0, 0x1100, 0, 0, 0x1080, 0).rva_text(0x1080, "WS2_32.dll");
    socket.thunks(0x1100, {socket.by_ordinal(1), 0});
    EXPECT_EQ(imphash_of(socket), "9eabaab1d2b00efbb780e43d7604d6c6");
  }
}

// What is left out: a DLL whose name is no library name, a name with a
// character outside the set, an "ordinal" with bits between the ordinal and
// the flag; a name table that runs to the end of the file ends there; a
// descriptor whose Name is 0 ends the walk even when its other fields are set.
TEST(Imphash, WhatIsLeftOutAndWhereTheWalkEnds) {
  Imports image;
  image.descriptor(0, 0x1100, 0, 0, 0x1080, 0).rva_text(0x1080, "kernel32.dll\t");
  image.thunks(0x1100, {0x1180, 0}).hint_name(0x1180, 0, "ExitProcess");
  image.descriptor(1, 0x1120, 0, 0, 0x10A0, 0).rva_text(0x10A0, "kernel32.dll");
  image.thunks(0x1120, {0x81230001, 0x11C0, 0x1180, 0}).hint_name(0x11C0, 0, "bad name");
  image.descriptor(2, 0, 7, 0, 0, 0);  // Name 0, TimeDateStamp set
  image.descriptor(3, 0x1100, 0, 0, 0x10A0, 0);  // never reached
  const AnalysisRecords a = analyze(image);
  ASSERT_TRUE(a.imphash);
  EXPECT_EQ(a.imphash->hash, md5_text("kernel32.exitprocess"));
  EXPECT_EQ(a.imphash->functions, 1u);
  EXPECT_EQ(a.imphash->libraries, 1u);
  EXPECT_TRUE(a.imphash->terminator_not_all_zero);

  // Nothing kept: null. A name table without its zero entry ends with the file.
  Imports none;
  none.descriptor(0, 0x13F8, 0, 0, 0x1080, 0).rva_text(0x1080, "user32.dll");
  none.thunks(0x13F8, {0x81230001, 0x81230002});
  const AnalysisRecords b = analyze(none);
  ASSERT_TRUE(b.imphash);
  EXPECT_FALSE(b.imphash->hash);

  // No import directory: no member at all.
  EXPECT_FALSE(analyze(ImageBuilder()).imphash);
}

// A table of thousands of sections does not make each placement a scan of
// the table: 20,000 imports among 4,000 sections are hashed whole, within the
// budget of the file.
TEST(Imphash, ManySectionsAndALongNameTable) {
  ImageBuilder image;
  for (std::uint32_t i = 0; i < 4000; ++i) image.section(".s", 0x1000 + 0x1000 * i, 0x10, 0x30000 + 0x10 * i);
  const std::uint32_t idata = 0x10000000;
  image.section(".idata", idata, 0x14000, 0x70000);
  image.directory(1, idata, 40);
  image.rva_put(idata, le32({idata + 0x100, 0, 0, idata + 0x40, 0}));
  image.rva_text(idata + 0x40, "kernel32.dll").rva16(idata + 0x60, 0).rva_text(idata + 0x62, "Sleep");
  std::vector<std::uint8_t> table;
  for (int i = 0; i < 20000; ++i)
    for (const std::uint8_t b : le32({idata + 0x60})) table.push_back(b);
  image.rva_put(idata + 0x100, table);
  const RunResult r = run_modsurvey({"--json", image.write()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("\"cut\""), std::string::npos);
  std::string hashed = "kernel32.sleep";
  for (int i = 1; i < 20000; ++i) hashed += ",kernel32.sleep";
  EXPECT_NE(r.out.find("\"imphash\":\"" + md5_text(hashed) + "\""), std::string::npos);
}

// A large image, whose imphash and import checks are walked on a thread of
// their own while the report goes on: the records, the work charged to the
// report's budget and the cut when the budget is short are those of the
// walks in place (the last budget cuts the import checks, not the imphash). The
// descriptors share one name table, so that the walk is long.
TEST(Imphash, WalkedAheadAsInPlace) {
  ImageBuilder image;
  const std::uint32_t idata = 0x1000;
  image.section(".idata", idata, 0x20000, 0x400);
  image.directory(1, idata, 0x200);
  const char* const dlls[] = {"KERNEL32.dll", "ws2_32.dll", "bad\"name.dll", "user32.dll"};
  for (std::uint32_t d = 0; d < 4; ++d) {
    image.rva_put(idata + 20 * d, le32({idata + 0x1000, 0, 0, idata + 0x200 + 0x20 * d, 0}));
    image.rva_text(idata + 0x200 + 0x20 * d, dlls[d]);
  }
  image.rva16(idata + 0x300, 7).rva_text(idata + 0x302, "GetProcAddress");
  image.rva16(idata + 0x320, 0).rva_text(idata + 0x322, "bad name");
  std::vector<std::uint8_t> table;
  for (int i = 0; i < 6000; ++i) {
    const std::uint32_t entry = i % 3 == 0 ? idata + 0x300 : i % 3 == 1 ? 0x80000000u + 3 : idata + 0x320;
    for (const std::uint8_t b : le32({entry})) table.push_back(b);
  }
  image.rva_put(idata + 0x1000, table);
  image.resize(ImphashAhead::ahead_file_size + 0x1000);

  const std::uint8_t* const base = image.bytes.data();
  const auto size = static_cast<std::uint32_t>(image.bytes.size());
  register_view(base, size);
  const std::uint8_t* nt = nullptr;
  const NtLayout* layout = nullptr;
  ASSERT_EQ(walk_headers(base, &nt, &layout).kind, ImageKind::pe);
  const ImageMap map(base, nt, *layout);

  // The walk in place under a budget of `units`: the record (none when it
  // was cut) and the units it left.
  struct Outcome {
    std::optional<ImphashRecord> record;
    std::optional<ImportChecksRecord> checks;
    bool cut = false;
    std::uint64_t left = 0;
  };
  const auto walk = [&](std::uint64_t units, bool ahead) {
    Outcome o;
    out_budget_begin(units);
    try {
      ImphashAhead walker;
      if (ahead) walker.start(base, size);
      o.record = ahead ? walker.take(map) : walk_imphash(map);
      o.checks = ahead ? walker.take_import_checks(map) : walk_import_checks(map);
      o.left = out_budget_left();
      out_budget_end();
    } catch (const ReportCut&) {
      o.cut = true;
    }
    return o;
  };
  const std::uint64_t plenty = 1u << 30;
  const Outcome in_place = walk(plenty, false);
  ASSERT_TRUE(in_place.record && in_place.record->hash);
  // Of the three libraries with a valid name, the names and the ordinals.
  EXPECT_EQ(in_place.record->functions, 3u * 4000u);
  ASSERT_TRUE(in_place.checks);
  EXPECT_EQ(in_place.checks->invalid_dll_names.size(), 1u);
  EXPECT_EQ(in_place.checks->invalid_names.size(), 4u);
  const std::uint64_t work = plenty - in_place.left;
  out_budget_begin(plenty);
  (void)walk_imphash(map);
  const std::uint64_t imphash_work = plenty - out_budget_left();
  out_budget_end();
  ASSERT_LT(imphash_work, work);
  const std::uint64_t in_checks = imphash_work + (work - imphash_work) / 2;
  for (const std::uint64_t units : {plenty, work, work - 1, in_checks, work / 2}) {
    SCOPED_TRACE(units);
    const Outcome expected = walk(units, false);
    const Outcome ahead = walk(units, true);
    EXPECT_EQ(ahead.cut, expected.cut);
    EXPECT_EQ(ahead.cut, units < work);
    EXPECT_EQ(ahead.left, expected.left);
    ASSERT_EQ(ahead.record.has_value(), expected.record.has_value());
    if (expected.record) {
      EXPECT_EQ(ahead.record->hash, expected.record->hash);
      EXPECT_EQ(ahead.record->functions, expected.record->functions);
      EXPECT_EQ(ahead.record->libraries, expected.record->libraries);
    }
    ASSERT_EQ(ahead.checks.has_value(), expected.checks.has_value());
    if (expected.checks) {
      EXPECT_EQ(ahead.checks->symbols, expected.checks->symbols);
      EXPECT_EQ(ahead.checks->invalid_names.size(), expected.checks->invalid_names.size());
      EXPECT_EQ(ahead.checks->invalid_dll_names.size(), expected.checks->invalid_dll_names.size());
    }
  }
  register_view(nullptr, 0);

  // The program, which walks it ahead, prints the same hash in both forms.
  const std::string file = image.write();
  const RunResult json = run_modsurvey({"--json", file});
  EXPECT_NE(json.out.find("\"imphash\":\"" + *in_place.record->hash + "\""), std::string::npos);
  const RunResult text = run_modsurvey({"-a", file});
  EXPECT_NE(text.out.find("imphash: " + *in_place.record->hash), std::string::npos) << text.out.substr(0, 4000);
}

// The import checks and imphash judge each name alike: names of 0 to 24
// bytes with one byte that no name has (a blank, DEL, 0x80, 0xFF, a comma)
// at each place, or none, and a name that runs into the end of the section's
// raw data without its zero (cut there, and a name).
TEST(ImportChecks, NamesJudgedAsImphashJudgesThem) {
  ImageBuilder image;
  image.section(".idata", 0x1000, 0x8000, 0x400);
  image.directory(1, 0x1000, 40);
  image.rva_put(0x1000, le32({0x1100, 0, 0, 0x1080, 0})).rva_text(0x1080, "kernel32.dll");
  std::vector<std::uint32_t> names;
  std::uint32_t at = 0x2000, valid = 0;
  for (std::size_t length = 0; length <= 24; ++length) {
    for (int bad = -1; bad < static_cast<int>(length); ++bad) {
      std::string name(length, 'a');
      for (std::size_t k = 0; k < length; ++k) name[k] = "aZ09._?@$()<>"[k % 13];
      if (bad >= 0) name[bad] = " \x7f\x80\xff,"[bad % 5];
      valid += bad < 0 && length != 0;
      image.rva_text(at + 2, name);
      names.push_back(at);
      at += 32;
    }
  }
  image.rva_put(0x9000 - 6, {0, 0, 'a', 'b', 'c', 'd'});
  names.push_back(0x9000 - 6);
  ++valid;
  for (std::size_t k = 0; k < names.size(); ++k) image.rva32(0x1100 + 4 * static_cast<std::uint32_t>(k), names[k]);
  const AnalysisRecords a = analyze(image);
  ASSERT_TRUE(a.imphash && a.import_checks);
  EXPECT_EQ(a.imphash->functions, valid);
  EXPECT_EQ(a.import_checks->symbols, valid);
  ASSERT_EQ(a.import_checks->invalid_names.size(), 1u);
  EXPECT_EQ(a.import_checks->invalid_names[0].count, names.size() - valid);
  EXPECT_EQ(a.import_checks->invalid_names[0].first_entry, 0u);  // the empty name
}

// The checks are taken with the hash, which reads the same descriptors,
// tables and names and charges them: the checks charge only the tables that
// the hash leaves out (those of descriptors whose DLL name is no name), so a
// file that points many descriptors at one long table is not cut where the
// report without the checks was not.
TEST(ImportChecks, ChargeOnlyWhatTheHashLeavesOut) {
  const auto work_of = [](bool one_bad_name) {
    ImageBuilder image;
    image.section(".idata", 0x1000, 0x8000, 0x400);
    image.directory(1, 0x1000, 0x400);
    image.rva_text(0x1800, "kernel32.dll").rva_text(0x1820, "bad|name.dll");
    for (std::uint32_t d = 0; d < 40; ++d) {
      const std::uint32_t name = one_bad_name && d == 7 ? 0x1820 : 0x1800;
      image.rva_put(0x1000 + 20 * d, le32({0x2000, 0, 0, name, 0}));
    }
    for (std::uint32_t k = 0; k < 300; ++k) {
      image.rva16(0x4000 + 32 * k, 0).rva_text(0x4002 + 32 * k, "FunctionName" + std::to_string(k));
      image.rva32(0x2000 + 4 * k, 0x4000 + 32 * k);
    }
    register_view(image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size()));
    const std::uint8_t* nt = nullptr;
    const NtLayout* layout = nullptr;
    EXPECT_EQ(walk_headers(image.bytes.data(), &nt, &layout).kind, ImageKind::pe);
    const ImageMap map(image.bytes.data(), nt, *layout);
    const std::uint64_t plenty = 1u << 30;
    out_budget_begin(plenty);
    const std::optional<ImphashRecord> hash = walk_imphash(map);
    const std::uint64_t hash_work = plenty - out_budget_left();
    const std::optional<ImportChecksRecord> checks = walk_import_checks(map);
    const std::uint64_t checks_work = plenty - out_budget_left() - hash_work;
    out_budget_end();
    register_view(nullptr, 0);
    EXPECT_TRUE(hash && checks);
    EXPECT_EQ(checks->symbols, 40u * 300u);
    return std::pair{hash_work, checks_work};
  };
  const auto [hash_work, checks_work] = work_of(false);
  EXPECT_GT(hash_work, 40u * 300u * 20u);
  EXPECT_EQ(checks_work, 0u);
  // The table of the one descriptor that the hash leaves out, its 300
  // entries and their names, is the checks' own.
  const auto [hash_work_bad, checks_work_bad] = work_of(true);
  EXPECT_LT(hash_work_bad, hash_work);
  EXPECT_GE(checks_work_bad, 300u + 300u * std::string("FunctionName0").size());
  EXPECT_LT(checks_work_bad, hash_work / 20);
}

// --- the other structures on one image ---------------------------------------

// Sections .text (RVA 0x1000, file 0x400, executable) and .rdata (RVA
// 0x2000, file 0x800, with a zero-filled tail up to 0x3000); e_lfanew 0x100
// leaves room for a Rich header.
struct AnalystImage : ImageBuilder {
  explicit AnalystImage(Layout layout = Layout::pe32) : ImageBuilder(0x100, layout) {
    section(".text", 0x1000, 0x400, 0x400, 0x60000020);
    section(".rdata", 0x2000, 0x400, 0x800, 0x40000040, 0x1000);
  }
  std::uint64_t va(std::uint32_t rva) const { return image_base() + rva; }
};

const std::vector<std::uint8_t> sample_guid = {0xE0, 0x04, 0x25, 0x3F, 0x89, 0x4F, 0xD3, 0x11,
                                               0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01};

TEST(RichHeader, EntriesChecksumPaddingAndRichhash) {
  AnalystImage image;
  image.rich_header({{0x00FF7809, 3}, {0x01047A46, 12}});
  const AnalysisRecords a = analyze(image);
  ASSERT_TRUE(a.rich_header);
  const RichHeaderRecord& r = *a.rich_header;
  EXPECT_EQ(r.offset, 0x80u);
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].product_id, 0xFF);
  EXPECT_EQ(r.entries[0].build, 0x7809);
  EXPECT_EQ(r.entries[0].count, 3u);
  EXPECT_EQ(r.entries[1].product_id, 0x104);
  EXPECT_TRUE(r.checksum_valid);
  EXPECT_TRUE(r.padding_valid);
  // The decoded bytes: DanS, three zeros, the entries.
  std::string clear("DanS", 4);
  clear.append(12, '\0');
  for (const std::uint32_t word : {0x00FF7809u, 3u, 0x01047A46u, 12u})
    for (int k = 0; k < 4; ++k) clear += static_cast<char>(word >> (8 * k));
  EXPECT_EQ(r.richhash, md5_text(clear));

  // The same header under a key that is not its checksum; the key 0 is a key too.
  for (const std::uint32_t key : {0x12345678u, 0u}) {
    AnalystImage other;
    other.rich_header({{0x00FF7809, 3}}, key);
    const AnalysisRecords b = analyze(other);
    ASSERT_TRUE(b.rich_header) << key;
    EXPECT_FALSE(b.rich_header->checksum_valid);
    EXPECT_EQ(b.rich_header->key, key);
    EXPECT_EQ(b.rich_header->entries.size(), 1u);
  }
  EXPECT_FALSE(analyze(AnalystImage()).rich_header);
}

TEST(DebugDirectory, CodeViewReproCetAndWhereTheDataIs) {
  AnalystImage image;
  const std::uint32_t rsds = image.codeview_rsds(0x2100, sample_guid, 3, "C:\\build\\sample.pdb");
  image.rva32(0x2200, 0x01);  // EX_DLLCHARACTERISTICS: CET_COMPAT
  image.debug_directory(0x2000, {{2, rsds, 0x2100, 0x900},        // both pointers, agreeing
                                 {16, 0, 0, 0},                    // REPRO
                                 {20, 4, 0, 0xA00},                // by file offset alone
                                 {13, 8, 0x2300, 0x123}});         // pointers that disagree
  const AnalysisRecords a = analyze(image);
  ASSERT_TRUE(a.debug);
  const DebugRecord& d = *a.debug;
  ASSERT_EQ(d.entries.size(), 4u);
  EXPECT_TRUE(d.repro);
  const DebugEntryRecord& cv = d.entries[0];
  EXPECT_EQ(cv.source, DebugDataSource::address);
  EXPECT_FALSE(cv.pointers_disagree);
  ASSERT_TRUE(cv.codeview);
  EXPECT_EQ(cv.codeview->age, 3u);
  EXPECT_EQ(cv.codeview->path, "C:\\build\\sample.pdb");
  EXPECT_EQ(d.entries[2].source, DebugDataSource::pointer);
  EXPECT_EQ(d.entries[2].ex_dll_characteristics, 1u);
  EXPECT_TRUE(d.entries[3].pointers_disagree);
  ASSERT_TRUE(a.mitigations);
  EXPECT_EQ(a.mitigations->cet_compat, true);

  // A directory that claims 100,000 entries ends with the first that the
  // file does not hold.
  AnalystImage big;
  big.directory(6, 0x2000, 28 * 100000 + 5);
  const AnalysisRecords b = analyze(big);
  ASSERT_TRUE(b.debug);
  EXPECT_EQ(b.debug->remainder, 5u);
  EXPECT_EQ(b.debug->unreadable_entry, 0x400u / 28);
}

// The other CodeView records, and one cut by SizeOfData: the path ends with
// the data even without its zero byte.
TEST(DebugDirectory, Nb10MtocAndPathsCutByTheirData) {
  AnalystImage image;
  image.rva_put(0x2100, le32({0x3031424E, 0, 0x5F000000, 7})).rva_text(0x2110, "old.pdb");
  image.rva32(0x2180, 0x434F544D).rva_put(0x2184, sample_guid).rva_text(0x2194, "Build/x.dll");
  image.codeview_rsds(0x2200, sample_guid, 1, "truncated.pdb");
  image.debug_directory(0x2000, {{2, 24, 0x2100, 0}, {2, 32, 0x2180, 0}, {2, 24 + 9, 0x2200, 0}, {2, 3, 0x2200, 0}});
  const AnalysisRecords a = analyze(image);
  ASSERT_TRUE(a.debug);
  const std::vector<DebugEntryRecord>& e = a.debug->entries;
  ASSERT_EQ(e.size(), 4u);
  ASSERT_TRUE(e[0].codeview && e[1].codeview && e[2].codeview);
  EXPECT_EQ(e[0].codeview->nb10_signature, 0x5F000000u);
  EXPECT_EQ(e[0].codeview->age, 7u);
  EXPECT_EQ(e[0].codeview->path, "old.pdb");
  EXPECT_EQ(e[1].codeview->signature, 0x434F544Du);
  EXPECT_EQ(e[1].codeview->path, "Build/x.dll");
  EXPECT_EQ(e[2].codeview->path, "truncated");
  EXPECT_FALSE(e[3].codeview);  // too short for its signature
}

TEST(TlsDirectory, CallbacksInBothLayoutsAndHowTheListEnds) {
  // PE32: two callbacks, the second outside every section.
  AnalystImage pe32;
  pe32.tls_directory(0x2000, pe32.va(0x2040), {pe32.va(0x1010), pe32.va(0x9000), 0});
  AnalysisRecords a = analyze(pe32);
  ASSERT_TRUE(a.tls && a.tls->record);
  const TlsRecord& r = *a.tls->record;
  ASSERT_EQ(r.callbacks.size(), 2u);
  EXPECT_EQ(r.callbacks[0].va, 0x10001010u);
  EXPECT_EQ(r.callbacks[0].rva, 0x1010u);
  EXPECT_EQ(r.callbacks[0].section, 0);
  EXPECT_TRUE(r.callbacks[0].executable);
  EXPECT_EQ(r.callbacks[1].section, -1);
  EXPECT_EQ(r.end, TlsCallbacksEnd::zero_entry);

  // PE32+: 8-byte entries; one whose low half is 0 does not end the list.
  AnalystImage pe64(Layout::pe32plus);
  pe64.tls_directory(0x2000, pe64.va(0x2040), {pe64.va(0x1010), 0x0000000100000000ull, 0});
  a = analyze(pe64);
  ASSERT_TRUE(a.tls && a.tls->record);
  ASSERT_EQ(a.tls->record->callbacks.size(), 2u);
  EXPECT_EQ(a.tls->record->callbacks[0].va, 0x180001010ull);
  EXPECT_FALSE(a.tls->record->callbacks[1].rva);  // below ImageBase

  // No terminator before the raw data ends, but the section's zero-filled
  // tail follows: its zeros end the list there.
  AnalystImage tail;
  tail.tls_directory(0x2000, tail.va(0x23F8), {tail.va(0x1000), tail.va(0x1004)});
  a = analyze(tail);
  ASSERT_TRUE(a.tls && a.tls->record);
  EXPECT_EQ(a.tls->record->callbacks.size(), 2u);
  EXPECT_EQ(a.tls->record->end, TlsCallbacksEnd::zero_entry);

  // .text has no tail: the list ends with the mapped data, unterminated.
  AnalystImage open;
  open.tls_directory(0x2000, open.va(0x13F8), {open.va(0x1000), open.va(0x1004)});
  a = analyze(open);
  ASSERT_TRUE(a.tls && a.tls->record);
  EXPECT_EQ(a.tls->record->end, TlsCallbacksEnd::end_of_data);

  AnalystImage below;
  below.tls_directory(0x2000, 0, {});
  below.rva32(0x200C, 0x1000);  // AddressOfCallBacks below ImageBase
  a = analyze(below);
  EXPECT_EQ(a.tls->record->end, TlsCallbacksEnd::not_in_image);

  AnalystImage outside;
  outside.directory(9, 0x8000, 24);
  a = analyze(outside);
  ASSERT_TRUE(a.tls);
  EXPECT_TRUE(a.tls->unreadable);
}

TEST(LoadConfig, FieldsByTheStructuresSizeAndLayout) {
  // PE32: the data directory says 64, the structure 0x48: SEHandlerTable
  // (0x40) and SEHandlerCount (0x44) are in it, GuardFlags (0x58) is not.
  AnalystImage pe32;
  pe32.load_config(0x2000, 0x48, 64, {{0x2C, 4, 0x11}, {0x30, 4, 0x22}, {0x3C, 4, 0x10003000}, {0x40, 4, 0x10002100}, {0x44, 4, 2}});
  AnalysisRecords a = analyze(pe32);
  ASSERT_TRUE(a.load_config && a.load_config->record);
  const LoadConfigRecord& r = *a.load_config->record;
  EXPECT_EQ(r.value("ProcessHeapFlags"), 0x11u);
  EXPECT_EQ(r.value("ProcessAffinityMask"), 0x22u);
  EXPECT_EQ(r.value("SEHandlerCount"), 2u);
  EXPECT_FALSE(r.value("GuardCFCheckFunctionPointer"));
  EXPECT_EQ(r.fields.back().field->name, std::string("SEHandlerCount"));
  EXPECT_EQ(a.mitigations->safeseh, true);
  EXPECT_EQ(a.mitigations->gs, true);
  EXPECT_EQ(a.mitigations->cfg, false);

  // PE32+: ProcessAffinityMask (0x40, 8 bytes) before ProcessHeapFlags (0x48).
  AnalystImage pe64(Layout::pe32plus);
  pe64.load_config(0x2000, 0x94, 0x140, {{0x40, 8, 0x1122334455ull}, {0x48, 4, 0x33}, {0x58, 8, 0}, {0x90, 4, 0x10500}});
  pe64.optional_header(&IMAGE_OPTIONAL_HEADER64::DllCharacteristics, 0x4160);
  a = analyze(pe64);
  ASSERT_TRUE(a.load_config && a.load_config->record);
  EXPECT_EQ(a.load_config->record->value("ProcessAffinityMask"), 0x1122334455ull);
  EXPECT_EQ(a.load_config->record->value("ProcessHeapFlags"), 0x33u);
  EXPECT_EQ(a.load_config->record->value("GuardFlags"), 0x10500u);
  EXPECT_EQ(a.mitigations->cfg, true);
  EXPECT_EQ(a.mitigations->gs, false);        // the cookie is 0
  EXPECT_FALSE(a.mitigations->safeseh);       // not x86
  EXPECT_EQ(a.mitigations->high_entropy_va, true);
  // RELOCS_STRIPPED is clear, but there is no relocation directory.
  EXPECT_EQ(a.mitigations->dynamic_base_without_relocations, true);

  // A Size of 4 GiB: the fields that the section holds, and how much that is.
  AnalystImage huge;
  huge.load_config(0x2000, 0xFFFFFFFF, 64, {});
  a = analyze(huge);
  ASSERT_TRUE(a.load_config && a.load_config->record);
  EXPECT_EQ(a.load_config->record->readable, 0x400u);
  EXPECT_EQ(a.load_config->record->fields.size(), load_config_field_count);
}

TEST(Mitigations, FromTheHeadersAlone) {
  const struct {
    Layout layout;
    std::uint16_t characteristics, dll_characteristics;
    bool aslr, nx, no_seh;
    std::optional<bool> high_entropy_va, safeseh;
  } cases[] = {
      {Layout::pe32, 0x0102, 0x0140, true, true, false, std::nullopt, std::nullopt},  // no load config: SafeSEH unknown
      {Layout::pe32, 0x0103, 0x0440, false, false, true, std::nullopt, false},        // relocations stripped, NO_SEH
      {Layout::pe32plus, 0x0022, 0x0160, true, true, false, true, std::nullopt},
      {Layout::pe32plus, 0x0022, 0x0020, false, false, false, false, std::nullopt},  // high entropy without ASLR
  };
  for (const auto& c : cases) {
    AnalystImage image(c.layout);
    image.file_header(&IMAGE_FILE_HEADER::Characteristics, c.characteristics);
    image.optional_header(&IMAGE_OPTIONAL_HEADER32::DllCharacteristics, c.dll_characteristics);
    const AnalysisRecords a = analyze(image);
    SCOPED_TRACE(c.dll_characteristics);
    ASSERT_TRUE(a.mitigations);
    EXPECT_EQ(a.mitigations->aslr, c.aslr);
    EXPECT_EQ(a.mitigations->nx, c.nx);
    EXPECT_EQ(a.mitigations->no_seh, c.no_seh);
    EXPECT_EQ(a.mitigations->high_entropy_va, c.high_entropy_va);
    EXPECT_EQ(a.mitigations->safeseh, c.safeseh);
    EXPECT_FALSE(a.mitigations->gs);
    EXPECT_EQ(a.mitigations->cet_compat, false);
  }
}

TEST(Exceptions, CountByMachine) {
  AnalystImage x64(Layout::pe32plus);
  x64.rva_put(0x2000, le32({0x1000, 0x1010, 0x2200, 0x1020, 0x1020, 0x2200, 0x1008, 0x1010, 0x2200}));
  x64.directory(3, 0x2000, 12 * 3 + 4);
  AnalysisRecords a = analyze(x64);
  ASSERT_TRUE(a.exceptions);
  EXPECT_EQ(a.exceptions->entry_size, 12u);
  EXPECT_EQ(a.exceptions->count, 3u);
  EXPECT_EQ(a.exceptions->remainder, 4u);
  EXPECT_EQ(a.exceptions->readable, 3u);

  // A table that runs past the raw data: the entries up to its end.
  x64.directory(3, 0x23E8, 12 * 1000);
  a = analyze(x64);
  ASSERT_TRUE(a.exceptions);
  EXPECT_EQ(a.exceptions->count, 1000u);
  EXPECT_EQ(a.exceptions->readable, 2u);

  AnalystImage x86;
  x86.directory(3, 0x2000, 24);
  a = analyze(x86);
  ASSERT_TRUE(a.exceptions);
  EXPECT_FALSE(a.exceptions->entry_size);
}

TEST(ClrHeader, MetadataVersionStreamsModuleAndMvid) {
  AnalystImage image;
  image.clr_header(0x2000, 0x9, 0x2100, "v4.0.30319", "HelloWorld.dll", sample_guid);
  AnalysisRecords a = analyze(image);
  ASSERT_TRUE(a.clr && a.clr->record);
  const ClrRecord& r = *a.clr->record;
  EXPECT_EQ(r.cb, 72u);
  EXPECT_EQ(r.Flags, 9u);
  ASSERT_TRUE(r.metadata);
  EXPECT_EQ(r.metadata->version, "v4.0.30319");
  ASSERT_EQ(r.metadata->streams.size(), 3u);
  EXPECT_EQ(r.metadata->streams[1].name, "#Strings");
  EXPECT_EQ(r.metadata->module_name, "HelloWorld.dll");
  ASSERT_TRUE(r.metadata->mvid);
  EXPECT_EQ(std::vector<std::uint8_t>(r.metadata->mvid->begin(), r.metadata->mvid->end()), sample_guid);
  EXPECT_EQ(a.mitigations->aslr, true);  // the runtime rebases .NET images

  // Streams that claim more than the metadata holds: the list ends, and no
  // module is read from outside it.
  image.rva16(0x2100 + 16 + 12 + 2, 60000);
  a = analyze(image);
  ASSERT_TRUE(a.clr && a.clr->record && a.clr->record->metadata);
  EXPECT_TRUE(a.clr->record->metadata->streams_cut);
}

// --- the program -------------------------------------------------------------

// One image with every structure, for the JSON and the text.
AnalystImage full_image() {
  AnalystImage image;
  image.rich_header({{0x00FF7809, 3}});
  const std::uint32_t rsds = image.codeview_rsds(0x2100, sample_guid, 3, "C:\\build\\sample.pdb");
  image.debug_directory(0x2000, {{2, rsds, 0x2100, 0x900}, {16, 0, 0, 0}});
  image.tls_directory(0x2200, image.va(0x2240), {image.va(0x1010), 0});
  image.load_config(0x2300, 0x48, 64, {{0x3C, 4, 0x10003000}});
  image.optional_header(&IMAGE_OPTIONAL_HEADER32::DllCharacteristics, 0x0140);
  return image;
}

#ifdef PE32_JSON_CHECKS
TEST(AnalysisOutput, JsonMembersFollowTheSchema) {
  const std::string path = full_image().write();
  const RunResult r = run_modsurvey({"--json", path});
  EXPECT_EQ(r.status, 0) << r.err;
  const JsonCheck check = schema_check(std::string(SCHEMA_DIR) + "/modsurvey.schema.json", r.out);
  EXPECT_TRUE(check.ok) << check.text;
  for (const char* member :
       {"\"rich_header\":{\"offset\":128,", "\"guid\":\"3f2504e0-4f89-11d3-9a0c-0305e82c3301\",\"age\":3,",
        "\"symbol_key\":\"3F2504E04F8911D39A0C0305E82C33013\"", "\"pdb_path\":\"C:\\\\build\\\\sample.pdb\"",
        "\"timestamp_is_hash\":true", "\"callbacks\":[{\"va\":\"0x10001010\",\"rva\":4112,\"section\":0,",
        "\"callbacks_end\":\"zero_entry\"", "\"SecurityCookie\":\"0x10003000\"", "\"gs\":true",
        "\"safeseh\":false"})
    EXPECT_NE(r.out.find(member), std::string::npos) << member << "\n" << r.out;
}
#endif

TEST(AnalysisOutput, TextBlockWithMinusA) {
  const std::string path = full_image().write();
  const RunResult plain = run_modsurvey({path});
  EXPECT_EQ(plain.out.find("Analysis:"), std::string::npos);
  const RunResult r = run_modsurvey({"-a", path});
  EXPECT_EQ(r.status, 0);
  const std::size_t at = r.out.find("\nAnalysis:\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(0, at), plain.out.substr(0, at));  // the report before it is the same
  const AnalystImage image = full_image();
  const RichHeaderRecord rich = *analyze(image).rich_header;
  char rich_line[128];
  std::snprintf(rich_line, sizeof rich_line, "  rich: 1 entries, key 0x%08x, checksum valid, richhash %s\n", rich.key,
                rich.richhash.c_str());
  EXPECT_EQ(r.out.substr(at),
            "\nAnalysis:\n" + std::string(rich_line) +
            "  pdb: C:\\build\\sample.pdb {3f2504e0-4f89-11d3-9a0c-0305e82c3301} age 3\n"
            "  debug: 2 entries (CODEVIEW REPRO), time stamps are hashes\n"
            "  tls callbacks: 1 (0x10001010)\n"
            "  mitigations: aslr nx -cfg -safeseh gs -cet -force_integrity -no_seh -appcontainer\n"
            "  anomalies: dynamic_base_without_relocations, timestamp_zero, size_of_image_mismatch, "
            "load_config_size_gt_directory\n");
}

// The samples: the block of the PE32 sample, whose imphash pefile gives too.
TEST(AnalysisOutput, Samples) {
  const RunResult r = run_modsurvey({"-a", std::string(SAMPLES_DIR) + "/sample.dll"});
  const std::size_t at = r.out.find("\nAnalysis:\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(r.out.substr(at), "\nAnalysis:\n"
                              "  imphash: 4ed1ab9d8a8ca7d79b8b0c4cc6ab1aca\n"
                              "  mitigations: aslr nx -cfg -safeseh -cet -force_integrity no_seh -appcontainer\n");
}

// The real images of the corpus cache against python3-pefile: imphash, the
// Rich entries and richhash, the debug entries and PDB paths, the TLS
// callbacks (tests/analyst_vs_pefile.py).
TEST(AnalysisOutput, AgreesWithPefileOnTheCorpus) {
  const char* cache = std::getenv("CORPUS_CACHE");
  const char* home = std::getenv("HOME");
  const std::string corpus =
      (cache && *cache ? std::string(cache) : std::string(home ? home : "") + "/.cache/pe32-corpus") + "/files";
  std::vector<std::string> args = {ANALYST_VS_PEFILE_SCRIPT, MODSURVEY_PATH};
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(corpus, ignored))
    if (entry.is_regular_file()) args.push_back(entry.path().string());
  if (args.size() == 2) GTEST_SKIP() << "no corpus cache at " << corpus;
  if (run_program(PYTHON3_PATH, {"-c", "import pefile"}).status != 0) GTEST_SKIP() << "no python3-pefile";
  const RunResult r = run_program(PYTHON3_PATH, args);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
