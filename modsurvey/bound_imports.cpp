// SPDX-License-Identifier: MIT
// The bound import directory: its walk (walks/bound_import_walk.h) with the
// text or the JSON printer (printers/bound_import_printers.h).
#include "bound_import_printers.h"
#include "bound_import_walk.h"
#include "reports.h"

void report_bound_imports(const Region&, const std::uint8_t* directory) {
  BoundImportText text;
  walk_bound_imports(directory, text);
}

void json_bound_imports(JsonWriter& json, const std::uint8_t* directory) {
  json.key("modules");
  JsonArrayScope list(json);
  BoundImportJson printer{json};
  walk_bound_imports(directory, printer);
}
