// SPDX-License-Identifier: MIT
// dllneeds' listing of one file: the file is mapped read-only, the walk of
// listing_walk.h reads it in place under the file's budget, and the printers
// of listing_printers.cpp write the text or the JSON object; a file that
// shrank or changed while it was read fails.
#include "listing.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image_view.h"
#include "json_writer.h"
#include "listing_walk.h"
#include "nt_layout.h"
#include "output.h"
#include "pe_format.h"
#include "program_text.h"

int verbose = 0;
int all_imports = 0;

const std::uint8_t* skip_dos_stub(const std::uint8_t* base) {
  ListingText text;
  return walk_dos_stub(base, text);
}

int find_section(std::uint32_t address, unsigned count, const std::uint8_t* headers) {
  ListingText text;
  return walk_sections(address, count, headers, text.verbose(), text);
}

int print_imports(const NtLayout& layout, const Region& region, const std::uint8_t* first) {
  ListingText text;
  return walk_imports(layout, region, first, text_options().imports, text) ? 0 : 1;
}

int list_image(const std::uint8_t* base) {
  ListingText text;
  return walk_image(base, text_options(), text);
}

int json_list_image(JsonWriter& json, const std::uint8_t* base) {
  ListingJson printer{json};
  const int result = walk_image(base, json_options, printer);
  printer.error_members(nullptr);
  return result;
}

int process_file(const char* name) {
  if (verbose) out_text("starting to process \"");
  out_file_text(name, std::strlen(name));
  out_text(verbose ? "\"\n" : "\n");
  // What is buffered is written out before the file is opened, so that
  // nothing already reported is lost if the run is killed from here on.
  out_flush();
  ImageView view;
  const char* reason = "";
  const MapStage stage = map_file(name, view, &reason);
  if (stage != MapStage::ok) {
    if (verbose) out_line(map_stage_text(stage));
    out_line("cannot load file");
    program_text::report_file_error("dllneeds", name, reason);
    return 1;
  }
  // Only the view is read from here on; the file stays open to be asked
  // afterwards whether it changed.
  view.close_mapping();
  int result = 0;
  // A listing that would print far more than the file's size is cut short.
  const ImageBytes& image = view.bytes();
  if (!out_with_budget(image.length, [&] { result = list_image(image.base); })) result = truncated_while_read;
  if (view_truncated()) {
    // Another process cut the file short while it was read: the listing past
    // the new end is not the file's, so the file counts as failed.
    out_failure(view_truncated_text);
    result = truncated_while_read;
  } else if (view_changed()) {
    // Written anew while it was read: the listing may join two files' bytes.
    out_failure(view_changed_text);
    result = truncated_while_read;
  }
  view.unmap();
  return result;
}

int json_list_mapped_image(JsonWriter& json, const std::uint8_t* base, std::uint32_t length) {
  // The file's own length; "viewed" where the view holds less of it.
  json.member("size", view_file_size());
  if (view_file_size() != length) json.member("viewed", length);
  ListingJson printer{json};
  int result = 0;
  const bool whole = json_with_budget(json, length, [&] { result = walk_image(base, json_options, printer); });
  const bool shrank = view_truncated();
  const bool changed = !shrank && view_changed();
  if (!whole) json.key("cut").boolean(true);
  if (shrank) json.key("shrank").boolean(true);
  if (changed) json.key("changed").boolean(true);
  const char* reason = nullptr;
  if (!whole || shrank || changed) {
    // A step that failed has said why (codes 2 to 7); else the cut, the
    // shrinking or the change is the reason.
    if (result < 2 || result > 7) reason = !whole ? report_cut_text : shrank ? view_truncated_text : view_changed_text;
    result = truncated_while_read;
  }
  printer.error_members(reason);
  json.member("status", result == 0 ? 0u : 255u);
  json.member("result", static_cast<std::uint32_t>(result));
  json.end_object();
  json.end_line();
  return result;
}

int json_process_file(const char* name) {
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
    json.member_text("error", "cannot load file");
    json.member_text("reason", reason);
    json.member("status", 255);
    json.member("result", 1);
    json.end_object();
    json.end_line();
    program_text::report_file_error("dllneeds", name, reason);
    return 1;
  }
  view.close_mapping();
  const int result = json_list_mapped_image(json, view.bytes().base, view.bytes().length);
  view.unmap();
  return result;
}
