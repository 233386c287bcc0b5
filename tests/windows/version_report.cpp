// SPDX-License-Identifier: MIT
// version_report FILE...: for each file its filename line and its version
// report, as modsurvey prints them, and nothing else. Built twice, from
// modsurvey's own version report: version_report_platform over the
// platform's version service, version_report_reader over the project's own
// reader (which modsurvey uses). Both map the file the same way; the version
// cross-check compares the two.
#include <cstring>

#include "output.h"
#include "platform.h"
#include "reports.h"
#include "version_source.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    out_printf("filename: %s\n", argv[i]);
    platform::Mapping mapping;
    if (platform::map_whole_file(argv[i], 0xFFFFFFFFu, mapping) != platform::MapStage::ok) {
      out_line("(could not open)");
      continue;
    }
    out_text("\nVersion Info:\n");
    version_source_file(argv[i]);
    out_with_budget(mapping.length, [&] { report_version_info(mapping.base, mapping.length); });
    platform::unmap_view(mapping.base, mapping.length);
    platform::close_mapping(mapping.mapping);
    platform::close_file(mapping.file);
  }
  out_flush();
  return 0;
}
