// SPDX-License-Identifier: MIT
// The import directory and the delay-load import table: the shared import
// walk (import_walk.h) with modsurvey's printers (printers/import_printers.h).
// The text reads each function name as far as it shows it; the JSON reads
// the names whole.
#include "import_printers.h"
#include "import_walk.h"
#include "reports.h"

void report_imports(const NtLayout& layout, const Region& region, const std::uint8_t* first_descriptor) {
  ImportText text;
  walk_imports(layout, region, first_descriptor, ImportWalkOptions{}, text);
}

void json_imports(JsonWriter& json, const NtLayout& layout, const Region& region, const std::uint8_t* first_descriptor) {
  json.key("modules");
  JsonArrayScope list(json);
  ImportJson printer{json};
  walk_imports(layout, region, first_descriptor, ImportWalkOptions{.whole_names = true}, printer);
}

void json_delay_imports(JsonWriter& json, const ImageHeaders& image, const Region& region, const std::uint8_t* first) {
  json.key("modules");
  JsonArrayScope list(json);
  DelayImportJson printer{json};
  const DelayImageExtent extent{load_nt(image.nt, image.layout.ImageBase),
                                static_cast<std::uint32_t>(load_nt(image.nt, image.layout.SizeOfImage))};
  walk_delay_imports(image.layout, region, extent, first, ImportWalkOptions{.whole_names = true}, printer);
}
