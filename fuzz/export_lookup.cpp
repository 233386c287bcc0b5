// SPDX-License-Identifier: MIT
// The export lookups on the input bytes: in each section that holds the
// export directory, the names and ordinals that the export walk hands out
// are looked up again by name (with the right hint and without one) and by
// ordinal, and a found name must lead to the slot that its ordinal finds.
// The input is the view exactly, so a read past the probes is caught by
// AddressSanitizer.
#include <string>
#include <vector>

#include "export_walk.h"
#include "fuzz_support.h"
#include "image_view.h"
#include "header_walk.h"
#include "output.h"
#include "section_walk.h"

namespace {

// The first names and ordinals that the walk hands out.
struct Collector final : ExportVisitor {
  std::vector<std::string> names;
  std::vector<std::uint32_t> hints, ordinals;
  void directory(const ExportDirectoryRecord&) override {}
  void slot(const ExportSlotRecord& r) override {
    if (ordinals.size() < 64) ordinals.push_back(r.ordinal);
  }
  void name_next() override {}
  void name(const ExportNameRecord& r) override {
    if (names.size() < 64) {
      names.emplace_back(r.text);
      hints.push_back(r.index);
    }
  }
  void names_end() override {}
  void target(const ExportTargetRecord&) override {}
  void unused(std::uint32_t) override {}
  void failure() override {}
  void out_of_memory() override {}
};

struct Sections final : SectionVisitor {
  Sections(std::uint32_t rva_, std::uint32_t size_) : rva(rva_), size(size_) {}
  std::uint32_t rva, size;
  void section(const SectionHeaderRecord&, const Region& region) override {
    if (!region.holds(rva)) return;
    const ExportExtent extent{rva, size};
    Collector found;
    walk_exports(region, region.at(rva), extent, found);
    ExportTable table;
    if (!table.open(region, region.at(rva), extent)) return;
    ExportMatch match{}, again{};
    for (std::uint32_t ordinal : found.ordinals) {
      if (table.by_ordinal(ordinal, match) == ExportLookup::found && match.ordinal != ordinal)
        fuzz::broken("an ordinal found another ordinal");
    }
    for (std::size_t i = 0; i < found.names.size(); ++i) {
      for (const std::uint32_t hint : {found.hints[i], UINT32_MAX}) {
        if (table.by_name(found.names[i], match, hint) != ExportLookup::found) continue;
        if (table.by_ordinal(match.ordinal, again) != ExportLookup::found || again.address != match.address)
          fuzz::broken("a name's ordinal does not lead to its slot");
      }
    }
  }
  void section_table_unreadable() override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  register_view(data, static_cast<std::uint32_t>(size));
  const std::uint8_t* nt = nullptr;
  const NtLayout* layout = nullptr;
  const ImageHeaderRecord headers = walk_headers(data, &nt, &layout);
  if (headers.kind == ImageKind::pe) {
    const DataDirectoryRecord& exports = headers.optional.DataDirectory[0];
    Sections sections{exports.VirtualAddress, exports.Size};
    out_budget_begin(report_budget(size));
    try {
      if (sections.rva != 0)
        walk_section_table(data, nt + layout->section_headers, headers.file.NumberOfSections, sections);
    } catch (const ReportCut&) {
    }
    out_budget_end();
  }
  register_view(nullptr, 0);
  return 0;
}
