// SPDX-License-Identifier: MIT
// The resource tree report: the resource walk with the text printer, or with
// the JSON printer into the member "resources".
#include "reports.h"
#include "resource_printers.h"
#include "resource_walk.h"
#include "resource_walk_impl.h"

void report_resource_directory(int indent, const std::uint8_t* resource_base, const std::uint8_t* directory,
                               int top_level) {
  ResourceTextPrinter text;
  walk_resources_with(indent, resource_base, directory, top_level != 0, text);
}

void json_resources(JsonWriter& json, const std::uint8_t* resource_base) {
  json.key("resources");
  JsonObjectScope resources(json);
  ResourceJsonPrinter printer(json);
  walk_resources_with(0, resource_base, resource_base, true, printer);
}
