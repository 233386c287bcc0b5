// SPDX-License-Identifier: MIT
// The resource JSON writes a leaf's object as one run where it can. Where a
// budget cuts the report, it must end exactly where the writer's calls, one
// by one, would have ended it: the run is compared, cut at many places, with
// a printer that writes every leaf by those calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "budget.h"
#include "image_builder.h"
#include "image_view.h"
#include "json_writer.h"
#include "output.h"
#include "output_capture.h"
#include "resource_printers.h"
#include "resource_walk.h"
#include "run_program.h"

namespace {

// The JSON printer, but each leaf written by the writer's calls, member by
// member.
class LeavesByCalls final : public ResourceVisitor {
 public:
  explicit LeavesByCalls(JsonWriter& json) : json_(json), printer_(json) {}
  void directory(const ResourceDirectoryRecord& r) override { printer_.directory(r); }
  void directory_unreadable() override { printer_.directory_unreadable(); }
  void entry_unreadable(std::uint32_t depth, int indent) override { printer_.entry_unreadable(depth, indent); }
  void loop() override { printer_.loop(); }
  void out_of_memory() override { printer_.out_of_memory(); }
  void entry(const ResourceEntryRecord& e) override {
    if (e.subdirectory) return printer_.entry(e);
    json_.begin_object().member("depth", e.depth);
    json_.member("Name", e.label.Name).member("OffsetToData", e.OffsetToData);
    label_members(e.label, e.top_level);
    {
      json_.key("data");
      JsonObjectScope data(json_);
      json_.member("OffsetToData", e.data.OffsetToData).member("Size", e.data.Size);
      json_.member("CodePage", e.data.CodePage).member("Reserved", e.data.Reserved);
      const resource_printing::LeafLanguage words = resource_printing::leaf_language(e.label.id());
      json_.member_text("language", words.language).member_text("country", words.country);
    }
    if (e.depth <= 3) {
      json_.key("path");
      JsonArrayScope path(json_);
      for (std::size_t i = 0; i < e.path->size(); ++i) {
        JsonObjectScope label(json_);
        label_members((*e.path)[i], e.path_from_top_level && i == 0);
      }
      JsonObjectScope label(json_);
      label_members(e.label, e.top_level);
    }
    json_.end_object();
  }

 private:
  void label_members(const ResourceLabel& label, bool top_level) {
    if (label.named) {
      json_.file_text_member("NameString", label.name.data(), label.name.size());
    } else {
      json_.member("id", label.id());
      if (top_level) json_.member_text_or_null("type_name", resource_type_name(label.id()));
    }
  }
  JsonWriter& json_;
  ResourceJsonPrinter printer_;
};

// A tree whose subdirectories are shared, so that a small image writes a
// long report: a chain below the format's three levels, a leaf among the
// types, then 12 types, each leading to one directory of 20 entries (names
// that need escapes, ids, leaves), each of those to one directory of
// languages.
std::vector<std::uint8_t> shared_tree() {
  ImageBuilder image;
  image.section(".rsrc", 0x1000, 0x1000, 0x400, 0x40000040);
  auto dir = [&](std::uint32_t at, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                 std::uint16_t names) {
    image.put16(0x400 + at + 12, names).put16(0x400 + at + 14, static_cast<std::uint16_t>(entries.size() - names));
    for (std::size_t i = 0; i < entries.size(); ++i)
      image.put(0x400 + at + 16 + 8 * i, le32({entries[i].first, entries[i].second}));
  };
  constexpr std::uint32_t sub = 0x80000000u, named = 0x80000000u;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> types, names, languages;
  types.push_back({0x78, sub | 0x300});
  types.push_back({0x77, 0x800});
  for (std::uint32_t t = 1; t <= 12; ++t) types.push_back({t, sub | 0x100});
  for (std::uint32_t n = 0; n < 20; ++n) {
    const std::uint32_t name = 0xA00 + 0x20 * n;
    if (n % 3 == 0) {
      image.put16(0x400 + name, 6).put_utf16(0x400 + name + 2, u"N\"\\\n\u00E9" + std::u16string(1, u'a' + n));
      names.push_back({named | name, sub | 0x200});
    } else {
      names.push_back({n, n % 3 == 1 ? 0x810 : sub | 0x200});
    }
  }
  for (std::uint32_t language : {0x409u, 0x407u, 0u, 0x804u, 0x7FFu, 0x40Cu}) languages.push_back({language, 0x820});
  dir(0x000, types, 0);
  dir(0x100, names, 0);
  dir(0x200, languages, 0);
  dir(0x300, {{1, sub | 0x340}}, 0);
  dir(0x340, {{2, sub | 0x380}}, 0);
  dir(0x380, {{0x409, 0x830}}, 0);
  for (std::uint32_t at : {0x800u, 0x810u, 0x820u, 0x830u}) image.put(0x400 + at, le32({0x5000 + at, at, 1252, 0}));
  return image.bytes;
}

// The report of the tree in a JSON object on a line, after a member of
// `shift` bytes, under a budget of `units` bytes: cut as the file loop cuts
// a report.
template <class Printer>
void report(const std::vector<std::uint8_t>& file, std::uint64_t units, std::size_t shift = 0) {
  register_view(file.data(), static_cast<std::uint32_t>(file.size()));
  JsonWriter json;
  json.begin_object();
  json.commit();
  out_budget_begin(units);
  try {
    json.member_text("shift", std::string(shift, 'x'));
    json.key("resources");
    JsonObjectScope resources(json);
    Printer printer(json);
    const std::uint8_t* base = file.data() + 0x400;
    walk_resources(0, base, base, true, printer);
    resources.end();
    json.commit();
    out_budget_end();
  } catch (const ReportCut&) {
    out_budget_end();
    json.recover();
    json.close_to(1);
    json.member("cut", 1);
  }
  json.end_object();
  json.end_line();
  register_view(nullptr, 0);
}

// The reports of the tree after members of 0 to shifts - 1 bytes, one line
// each.
template <class Printer>
std::string reports(const std::vector<std::uint8_t>& file, std::uint64_t units, std::size_t shifts) {
  return capture([&] {
    for (std::size_t shift = 0; shift < shifts; ++shift) report<Printer>(file, units, shift);
  });
}

TEST(ResourceJsonCuts, EndWhereTheWritersCallsEndThem) {
  const std::vector<std::uint8_t> file = shared_tree();
  const std::string whole = reports<LeavesByCalls>(file, UINT32_MAX, 1);
  ASSERT_GT(whole.size(), 100000u);
  EXPECT_EQ(reports<ResourceJsonPrinter>(file, UINT32_MAX, 1), whole);
  // The writer hands its text over in pieces of 8 KiB, each ending where a
  // call finds too little room, and a cut report ends with the last piece
  // that the budget pays for: here the first. As the member before the tree
  // grows, the end of that piece comes to every place of the tree's first
  // 8 KiB, which hold leaves of every kind.
  constexpr std::size_t shifts = 8192;
  const std::string by_calls = reports<LeavesByCalls>(file, 12000, shifts);
  const std::string by_runs = reports<ResourceJsonPrinter>(file, 12000, shifts);
  std::size_t line = 0, at = 0;
  for (; at < by_calls.size() && at < by_runs.size() && by_calls[at] == by_runs[at]; ++at) line += by_calls[at] == '\n';
  EXPECT_EQ(at, by_calls.size()) << "the reports differ after a member of " << line << " bytes";
  EXPECT_EQ(by_runs.size(), by_calls.size());
  // Each of them cut.
  std::size_t cut = 0;
  for (std::size_t i = by_calls.find("\"cut\":1}\n"); i != std::string::npos; i = by_calls.find("\"cut\":1}\n", i + 1)) ++cut;
  EXPECT_EQ(cut, shifts);
}

}  // namespace
