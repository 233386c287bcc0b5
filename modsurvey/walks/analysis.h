// SPDX-License-Identifier: MIT
// The analyst's fields of one image, walked once for both printers (the
// JSON members and the text report's Analysis block): each structure's
// record, absent when the image has none.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "clr_header.h"
#include "debug_directory.h"
#include "exceptions.h"
#include "imphash.h"
#include "import_checks.h"
#include "load_config.h"
#include "rich_header.h"
#include "tls_directory.h"

struct SectionName {
  char name[8];
};

struct AnalysisRecords {
  bool is_pe = false;  // the rest is set only for a PE image
  bool pe32plus = false;
  std::uint64_t image_base = 0;
  std::vector<SectionName> sections;  // the names, for the callbacks' sections
  std::optional<RichHeaderRecord> rich_header;
  std::optional<ImphashRecord> imphash;
  std::optional<ImportChecksRecord> import_checks;  // for the anomalies
  std::optional<DebugRecord> debug;
  bool debug_unreadable = false;  // the directory is set but its first entry is not in the file
  std::optional<TlsWalk> tls;
  std::optional<LoadConfigWalk> load_config;
  std::optional<Mitigations> mitigations;
  std::optional<ExceptionsRecord> exceptions;
  std::optional<ClrWalk> clr;
};

// The image at base (the current view): every walk, each bounded by the view
// and charging its work to the budget of the file's report. The records keep
// views of the image's bytes (names, paths): use them while the view is
// mapped.
// The imphash and the import checks come from `imphash_ahead` when one is
// given.
AnalysisRecords walk_analysis(const std::uint8_t* base, ImphashAhead* imphash_ahead = nullptr);
