// SPDX-License-Identifier: MIT
// The member "version_info" of a file's JSON object: the version walk with
// the JSON printer, and the walk of every version resource.
#include "output.h"
#include "reports.h"
#include "version_printers.h"
#include "version_reader.h"
#include "version_walk.h"

// null when the file has no version resource at all; else the version
// information that the text shows and "resources", every version resource
// with all that it holds.
void json_version_info(JsonWriter& json, const std::uint8_t* file, std::size_t length) {
  if (version_info_size(file, length) == 0) {
    VersionResources resources(file, length);
    VersionResourceEntry entry;
    bool any = false;
    while (!any && resources.next(entry)) {
      out_work(1);  // a tree of many entries and no resource
      any = entry.resource;
    }
    if (!any) {
      json.key("version_info").null();
      return;
    }
  }
  json.key("version_info");
  JsonObjectScope version_info(json);
  VersionJsonPrinter printer(json);
  walk_version_info(file, length, printer);
  if (printer.failed()) return;
  json.key("resources");
  JsonArrayScope resources(json);
  VersionListingJsonPrinter listing(json);
  walk_version_resources(file, length, listing);
}
