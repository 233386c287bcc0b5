// SPDX-License-Identifier: MIT
// The report of one file named on the command line: its name, the mapping,
// the image report and the version information, then the analyst's fields
// (always in the JSON, in the text with -a), under the budget that bounds
// what the report of a file may print and do.
#include <cstring>
#include <optional>

#include "analysis_json.h"
#include "memory_mark.h"
#include "output.h"
#include "program_text.h"
#include "reports.h"
#include "signing_fields.h"

int report_mapped_image(const std::uint8_t* base, std::uint32_t length) {
  bool shrank = false;
  const bool whole = out_with_budget(length, [&] {
    ImphashAhead imphash_ahead;
    if (show_analysis) imphash_ahead.start(base, length);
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
      const AnalysisRecords analysis = walk_analysis(base, &imphash_ahead);
      const SigningFields signing = collect_signing_fields(base, view_size(), show_hashes, &analysis);
      if (analysis.is_pe || signing.hashes) {
        text_analysis_heading();
        text_signing_digests(signing);
        text_analysis_structures(analysis);
        text_signing_overlay(signing);
        text_signing_signatures(signing);
        text_analysis_mitigations(analysis);
        text_signing_anomalies(signing);
      }
      shrank = view_truncated();
    }
  });
  if (!whole) shrank = view_truncated();
  // Written anew while it was read: the report may join two files' bytes.
  const bool changed = !shrank && view_changed();
  if (shrank) out_failure(view_truncated_text);
  if (changed) out_failure(view_changed_text);
  // The report of a directory has said so when memory ran short for it.
  const bool memory_short = take_memory_ran_out();
  return whole && !shrank && !changed && !memory_short ? 0 : 255;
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
  // The file's own length; "viewed" where the view holds less of it.
  json.member("size", view_file_size());
  if (view_file_size() != length) json.member("viewed", length);
  bool shrank = false;
  const bool whole = json_with_budget(json, length, [&] {
    ImphashAhead imphash_ahead;
    imphash_ahead.start(base, length);
    json_image(json, base);
    if (!(shrank = view_truncated())) {
      json_version_info(json, base, view_size());
      shrank = view_truncated();
    }
    // The analyst's fields: those of the structures, then those of the
    // certificate table and the file's content.
    std::optional<AnalysisRecords> analysis;
    if (!shrank) {
      json_analysis(json, *(analysis = walk_analysis(base, &imphash_ahead)));
      shrank = view_truncated();
    }
    if (!shrank) {
      json_signing_fields(json, base, view_size(), analysis ? &*analysis : nullptr);
      shrank = view_truncated();
    }
  });
  if (!whole) shrank = view_truncated();
  const bool changed = !shrank && view_changed();
  if (!whole) json.key("cut").boolean(true);
  if (shrank) json.key("shrank").boolean(true);
  if (changed) json.key("changed").boolean(true);
  if (!whole || shrank || changed)
    json.member_text("error", !whole ? report_cut_text : shrank ? view_truncated_text : view_changed_text);
  // The report of a directory has said so when memory ran short for it.
  const bool memory_short = take_memory_ran_out();
  if (memory_short) json.key("out_of_memory").boolean(true);
  if (memory_short && whole && !shrank && !changed) json.member_text("error", memory_short_text);
  const int status = whole && !shrank && !changed && !memory_short ? 0 : 255;
  json.member("status", static_cast<std::uint32_t>(status));
  json.end_object();
  json.end_line();
  return status;
}

int json_report_file(const char* name) {
  // The objects before are written out before the file is opened; this one
  // goes out whole, so that the lines of programs that write to one file
  // side by side (xargs -P) do not interleave.
  out_flush();
  JsonWriter json;
  json.begin_object();
  json.file_text_member("file", name, std::strlen(name));
  program_text::json_versions(json);
  json.commit();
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
