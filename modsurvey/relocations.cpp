// SPDX-License-Identifier: MIT
// The base relocation table, block by block and entry by entry, on request
// ("-r"): its walk (walks/relocation_walk.h) with the text or the JSON
// printer (printers/relocation_printers.h).
#include "relocation_printers.h"
#include "relocation_walk.h"
#include "reports.h"


void report_relocations(const NtLayout& layout, const Region&, const std::uint8_t* table) {
  if (!show_relocations) {
    out_line("    (relocations skipped)");
    return;
  }
  RelocationText text(layout.kind == LayoutKind::pe32plus);
  walk_relocations(table, text);
}

void json_relocations(JsonWriter& json, const NtLayout& layout, const std::uint8_t* table) {
  if (!show_relocations) {
    json.key("relocations_skipped").boolean(true);
    return;
  }
  json.key("blocks");
  JsonArrayScope list(json);
  RelocationJson printer{json, layout.kind == LayoutKind::pe32plus};
  walk_relocations(table, printer);
}
