// SPDX-License-Identifier: MIT
// The JSON of a closure, one object per root file on its line:
//
//   {"file": ..., "closure": {"machine": 34404, "layout": 64,
//      "modules": [{"name", "path" (or null), "found", "search_dir", "machine",
//                   "layout", "at_load", "host", "skipped", "error"}, ...],
//      "edges": [{"from", "to", "kind", "name", "functions", "missing"}, ...]},
//    "result": 0}
//
// Modules are listed in the order found, the root first; an edge names its
// modules by their index in "modules". A root that cannot be read gets
// "closure": null and "error" (and "reason" when it could not be mapped). The process_closure of -R is here too: it resolves one root and
// prints it either way, the printing under the budget of the closure's files.
#include <cstring>

#include "json_writer.h"
#include "output.h"
#include "program_text.h"
#include "resolver.h"

namespace {

void text_member(JsonWriter& json, const char* key, const std::string& text) {
  json.file_text_member(key, text.data(), text.size());
}

void module_object(JsonWriter& json, const ClosureModule& module) {
  JsonObjectScope object(json);
  text_member(json, "name", module.name);
  if (module.path.empty()) {
    json.key("path").null();
  } else {
    text_member(json, "path", module.path);
  }
  json.member_text("found", found_by_name(module.found_by));
  if (module.found_by == FoundBy::search_path) json.member("search_dir", module.search_dir);
  if (module.tables != nullptr) {
    json.member("machine", module.tables->machine).member("layout", module.tables->layout);
  }
  json.key("at_load").boolean(module.at_load);
  if (module.found_by == FoundBy::apiset) {
    if (module.host.empty()) {
      json.key("host").null();
    } else {
      text_member(json, "host", module.host);
    }
  }
  if (!module.skipped.empty()) {
    json.key("skipped");
    JsonArrayScope skipped(json);
    for (const SkippedCandidate& candidate : module.skipped) {
      JsonObjectScope entry(json);
      text_member(json, "path", candidate.path);
      json.member_text("why", candidate.why);
    }
  }
  if (module.tables != nullptr && module.tables->incomplete) json.member_text("error", module.tables->error);
}

void edge_object(JsonWriter& json, const ClosureEdge& edge) {
  JsonObjectScope object(json);
  json.member("from", edge.from).member("to", edge.to).member_text("kind", edge_kind_name(edge.kind));
  text_member(json, "name", edge.name);
  json.member("functions", edge.functions);
  json.key("missing");
  JsonArrayScope missing(json);
  for (const std::string& name : edge.missing) json.file_text(name.data(), name.size());
}

}  // namespace

void print_closure_json(JsonWriter& json, const Closure& closure) {
  const ClosureModule& root = closure.modules[0];
  json.member("machine", root.tables->machine).member("layout", root.tables->layout);
  if (root.tables->incomplete) json.member_text("error", root.tables->error);
  {
    json.key("modules");
    JsonArrayScope modules(json);
    for (const ClosureModule& module : closure.modules) module_object(json, module);
  }
  json.key("edges");
  JsonArrayScope edges(json);
  for (const ClosureEdge& edge : closure.edges) edge_object(json, edge);
}

int process_closure(Resolver& resolver, const char* name, const std::vector<std::string>& search_dirs, bool json) {
  Closure closure;
  resolver.resolve(name, search_dirs, closure);
  int status = closure.status();
  if (!closure.readable && closure.reason != nullptr) program_text::report_file_error("dllneeds", name, closure.reason);
  if (!json) {
    if (!out_with_budget(closure.bytes, [&] { print_closure_text(closure); })) status = 255;
    return status;
  }
  JsonWriter writer;
  writer.begin_object();
  writer.file_text_member("file", name, std::strlen(name));
  program_text::json_versions(writer);
  writer.commit();
  if (!closure.readable) {
    writer.key("closure").null();
    writer.member_text("error", closure.error);
    if (closure.reason != nullptr) writer.member_text("reason", closure.reason);
  } else {
    writer.key("closure").begin_object();
    if (!json_with_budget(writer, closure.bytes, [&] { print_closure_json(writer, closure); })) {
      writer.key("cut").boolean(true);
      status = 255;
    }
    writer.end_object();
  }
  // 0 when the closure was resolved, complete or not; 255 when the file
  // could not be read as an image or the report was cut.
  writer.member("status", status == 255 ? 255u : 0u);
  writer.member("result", static_cast<std::uint32_t>(status));
  writer.end_object();
  writer.end_line();
  return status;
}
