// SPDX-License-Identifier: MIT
// The export directory report: the export walk with the text printer, or
// with the JSON printer into the member "exports".
#include "export_printers.h"
#include "export_walk.h"
#include "export_walk_impl.h"
#include "json_writer.h"
#include "reports.h"

void report_exports(const Region& region, const std::uint8_t* directory, ExportExtent extent) {
  ExportTextPrinter text;
  walk_exports_with(region, directory, extent, text);
}

void json_exports(JsonWriter& json, const Region& region, const std::uint8_t* directory, ExportExtent extent) {
  json.key("exports");
  JsonObjectScope exports(json);
  ExportJsonPrinter printer(json);
  walk_exports_with(region, directory, extent, printer);
}
