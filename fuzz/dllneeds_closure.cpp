// SPDX-License-Identifier: MIT
// dllneeds -R over a small folder of mutated images. The input holds up to
// three images, parted by the marker below: the program (prog.exe) and two
// modules (a.dll, b.dll). The folder also holds a fixed module (c.dll) and
// an apisetschema.dll. Each input's closure is resolved by a fresh resolver
// and printed as text and as JSON, which must parse; each image's tables and
// API set schema are also read directly, registered as the view.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "image_builder.h"
#include "image_view.h"
#include "json_validity.h"
#include "module_tables.h"
#include "output.h"
#include "resolver.h"

namespace {

constexpr std::string_view marker = "--next--";
std::string folder;

void write_module(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  if (!fuzz::write_file(folder + "/" + name, bytes.data(), bytes.size())) fuzz::broken("cannot write the folder");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  folder = fuzz::scratch_directory("closure");
  ModuleImage c;
  c.exports = {{"c1", ""}, {"c2", "a.f"}, {"", "b.#2"}};
  c.imports = {{"a.dll", {"f", "#3"}}};
  write_module("c.dll", c.build());
  ModuleImage schema;
  schema.apiset = apiset_schema({{"api-ms-win-core-test-l1-1-0", "c.dll"}, {"ext-ms-win-gone-l1-1-0", "gone.dll"}});
  write_module("apisetschema.dll", schema.build());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (std::size_t at = 0; parts.size() < 3;) {
    const std::size_t next = parts.size() < 2 ? input.find(marker, at) : std::string_view::npos;
    parts.push_back(input.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) break;
    at = next + marker.size();
  }
  static const char* const names[] = {"prog.exe", "a.dll", "b.dll"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string path = folder + "/" + names[i];
    if (i < parts.size()) {
      if (!fuzz::write_file(path, reinterpret_cast<const std::uint8_t*>(parts[i].data()), parts[i].size())) {
        fuzz::broken("cannot write the folder");
      }
    } else {
      std::remove(path.c_str());
    }
  }

  // The readers on each image as the view.
  for (const std::string_view part : parts) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(part.data());
    const auto length = static_cast<std::uint32_t>(part.size());
    register_view(base, length);
    out_budget_begin(report_budget(length));
    try {
      ModuleTables tables;
      read_module_tables(base, length, tables);
      read_apiset_schema(base, length);
    } catch (const ReportCut&) {
    }
    out_budget_end();
    register_view(nullptr, 0);
  }

  // The closure, its text and its JSON.
  const std::string root = folder + "/prog.exe";
  {
    Resolver resolver;
    const int status = process_closure(resolver, root.c_str(), {folder}, false);
    if (status != 0 && status != 1 && status != 255) fuzz::broken("a closure status outside 0, 1, 255");
  }
  Resolver resolver;
  int status = 0;
  const std::string json = fuzz::capture_output([&] { status = process_closure(resolver, root.c_str(), {folder}, true); });
  if (status != 0 && status != 1 && status != 255) fuzz::broken("a closure status outside 0, 1, 255");
  if (const char* error = fuzz::JsonLineChecker::check(json.data(), json.data() + json.size())) {
    std::fprintf(stderr, "the JSON does not parse: %s\n", error);
    fuzz::broken("the closure's JSON is not JSON Lines");
  }
  out_flush();
  return 0;
}
