// SPDX-License-Identifier: MIT
// The report of one file named on the command line: its name, the mapping,
// the image report and the version information, under the budget that bounds
// what the report of a file may print and do.
#include <cstring>

#include "output.h"
#include "program_text.h"
#include "reports.h"
#include "signing_fields.h"

int report_mapped_image(const std::uint8_t* base, std::uint32_t length) {
  bool shrank = false;
  const bool whole = out_with_budget(length, [&] {
    report_image(base);
    // Another process cut the file short while it was read: what was read
    // past the new end is not the file's, so the report ends here.
    if ((shrank = view_truncated())) return;
    out_text("\nVersion Info:\n");
    // The view may have been cut short since it was mapped: only what it
    // still holds.
    report_version_info(base, view_size());
    shrank = view_truncated();
    if (show_analysis && !shrank) {
      report_signing_analysis_block(base, view_size());
      shrank = view_truncated();
    }
  });
  if (!whole) shrank = view_truncated();
  if (shrank) out_failure(view_truncated_text);
  return whole && !shrank ? 0 : 255;
}

int report_file(const char* name) {
  out_text("filename: ");
  out_file_text(name, std::strlen(name));
  out_char('\n');
  // What is buffered is written out before the file is opened, so that
  // nothing already reported is lost if the run is killed from here on.
  out_flush();
  ImageView view;
  const char* reason = "";
  const MapStage stage = map_file(name, view, &reason);
  if (stage != MapStage::ok) {
    out_line(map_stage_text(stage));
    program_text::report_file_error("modsurvey", name, reason);
    return 255;
  }
  return report_mapped_image(view.bytes().base, view.bytes().length);
}

int json_report_mapped_image(JsonWriter& json, const std::uint8_t* base, std::uint32_t length) {
  json.member("size", length);
  json.commit();
  const std::size_t depth = json.depth();
  bool shrank = false;
  bool whole = true;
  out_budget_begin(report_budget(length));
  try {
    json_image(json, base);
    if (!(shrank = view_truncated())) {
      json_version_info(json, base, view_size());
      shrank = view_truncated();
      if (!shrank) {
        json_signing_fields(json, base, view_size());
        shrank = view_truncated();
      }
    }
    json.commit();
  } catch (const ReportCut&) {
    // The budget ran out: what was written is ended as valid JSON.
    whole = false;
    json.recover();
    json.close_to(depth);
  }
  out_budget_end();
  if (!whole) shrank = view_truncated();
  if (!whole) json.key("cut").boolean(true);
  if (shrank) json.key("shrank").boolean(true);
  if (!whole || shrank) json.member_text("error", !whole ? report_cut_text : view_truncated_text);
  const int status = whole && !shrank ? 0 : 255;
  json.member("status", static_cast<std::uint32_t>(status));
  json.end_object();
  json.end_line();
  return status;
}

int json_report_file(const char* name) {
  JsonWriter json;
  json.begin_object();
  json.file_text_member("file", name, std::strlen(name));
  json.commit();
  out_flush();
  ImageView view;
  const char* reason = "";
  const MapStage stage = map_file(name, view, &reason);
  if (stage != MapStage::ok) {
    json.member_text("stage", map_stage_name(stage));
    json.member_text("error", map_stage_text(stage));
    json.member_text("reason", reason);
    json.member("status", 255);
    json.end_object();
    json.end_line();
    program_text::report_file_error("modsurvey", name, reason);
    return 255;
  }
  return json_report_mapped_image(json, view.bytes().base, view.bytes().length);
}
