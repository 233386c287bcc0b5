// SPDX-License-Identifier: MIT
// The closure of the modules that a program needs (dllneeds -R): each module
// found once on the search path, the edges between them with their kind, and
// the functions that an edge takes and its module does not give.
//
// The search path of a root file is its own folder, then the folders of -L
// in their order. Names match without regard to ASCII case; a candidate that
// is no image, or whose machine or layout is not the root's, is skipped and
// the search goes on. A name without a dot gets ".dll". Names of API set
// contracts (api-ms-win-..., ext-ms-win-...) resolve as files when one is
// found; otherwise through the schema of an apisetschema.dll on the path to
// their host module, and without one they stay API sets, resolved by the
// system and not missing.
//
// Every file is mapped once per run and only its tables are kept (the
// module cache); every folder is listed once and held as an index of its
// names in lower case. Resolving is iterative throughout: import cycles,
// modules that import themselves and forwarder loops end where they meet a
// module or an export already seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "module_tables.h"

enum class FoundBy { root, folder, search_path, apiset, missing };
enum class EdgeKind { import, delay, forward, apiset };

const char* found_by_name(FoundBy found);
const char* edge_kind_name(EdgeKind kind);

// A file that had the module's name but was passed over.
struct SkippedCandidate {
  std::string path;
  const char* why;  // "not an image", "machine", "layout"
};

struct ClosureModule {
  std::string name;  // the name by which it was first reached (the root's file name)
  std::string path;  // the file; empty for an API set and a missing module
  FoundBy found_by = FoundBy::missing;
  std::size_t search_dir = 0;  // FoundBy::search_path: which -L folder (0 the first)
  const ModuleTables* tables = nullptr;  // null for an API set and a missing module
  std::string host;  // FoundBy::apiset: the host the schema names, or empty
  std::vector<SkippedCandidate> skipped;
  bool at_load = false;  // reached from the root without a delay-load edge
  std::vector<std::size_t> edges;  // the edges from it, in the order found
};

struct ClosureEdge {
  std::size_t from = 0, to = 0;
  EdgeKind kind = EdgeKind::import;
  std::string name;  // the module's name as the importer spells it
  std::size_t functions = 0;  // how many functions it takes (forwarded ones for a forward edge)
  std::vector<std::string> missing;  // names, or "#N" for ordinals
};

struct Closure {
  std::string file;
  bool readable = false;     // the root could be read as an image
  const char* error = nullptr;   // why not
  const char* reason = nullptr;  // the system's reason when it could not be mapped
  std::vector<ClosureModule> modules;  // the root first
  std::vector<ClosureEdge> edges;
  std::uint64_t bytes = 0;  // the sizes of the files of the closure

  bool module_missing() const;
  bool function_missing() const;
  bool tables_incomplete() const;
  // 0 when complete, 1 when a module or a function is missing (or a module's
  // tables could not be read in full), 255 when the root could not be read.
  int status() const;
};

class ModuleCache;
class FolderIndex;

class Resolver {
 public:
  Resolver();
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // The closure of `root` over its own folder and then `search_dirs`.
  void resolve(const std::string& root, const std::vector<std::string>& search_dirs, Closure& closure);

  // How many files have been mapped and folders listed so far.
  std::size_t files_read() const;
  std::size_t folders_listed() const;

 private:
  std::unique_ptr<ModuleCache> cache_;
  std::unique_ptr<FolderIndex> folders_;
};

// The printers of a closure (closure_text.cpp, closure_json.cpp).
void print_closure_text(const Closure& closure);
class JsonWriter;
void print_closure_json(JsonWriter& json, const Closure& closure);

// -R on one root: resolves it and prints the closure as text or as one JSON
// object on its line; returns the closure's status.
int process_closure(Resolver& resolver, const char* name, const std::vector<std::string>& search_dirs, bool json);
