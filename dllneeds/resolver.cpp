// SPDX-License-Identifier: MIT
// The resolver of dllneeds -R: the module cache, the folder index and the
// walk of one root's closure. See resolver.h.
#include "resolver.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "image_view.h"
#include "output.h"
#include "platform.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_text(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_separator(char c) {
#ifdef _WIN32
  if (c == '\\' || c == ':') return true;
#endif
  return c == '/';
}

// The folder of a file name ("." when it has none) and the name without it.
std::pair<std::string, std::string> split_path(const std::string& path) {
  std::size_t at = path.size();
  while (at > 0 && !is_separator(path[at - 1])) --at;
  if (at == 0) return {".", path};
  std::string folder = path.substr(0, at);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return {folder, path.substr(at)};
}

std::string join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && is_separator(folder.back())) return folder + name;
#ifdef _WIN32
  // A folder written with backslashes gets one before the name too.
  if (folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos) return folder + "\\" + name;
#endif
  return folder + "/" + name;
}

// The name that the loader looks for: ".dll" is added to a name without a dot.
std::string module_key(const std::string& name) {
  std::string key = lower_text(name);
  if (key.find('.') == std::string::npos) key += ".dll";
  return key;
}

bool is_apiset_name(const std::string& key) {
  return key.compare(0, 11, "api-ms-win-") == 0 || key.compare(0, 11, "ext-ms-win-") == 0;
}

// The longest chain of forwarders followed from one export.
constexpr std::size_t forwarder_chain_limit = 1 << 16;

}  // namespace

// --- The module cache -------------------------------------------------------

// Every file read in a run, by its path: its tables, read while it was the
// current view and kept after its mapping is released.
class ModuleCache {
 public:
  const ModuleTables& load(const std::string& path) {
    auto [it, inserted] = tables_.try_emplace(path);
    if (!inserted) return *it->second;
    it->second = std::make_unique<ModuleTables>();
    ModuleTables& tables = *it->second;
    ImageView view;
    const char* reason = "";
    if (map_file(path.c_str(), view, &reason) != MapStage::ok) {
      tables.error = "cannot load file";
      tables.reason = reason;
      return tables;
    }
    view.close_mapping();
    view.close_file();
    const ImageBytes image = view.bytes();
    // The tables of one file are read under that file's budget.
    out_budget_begin(report_budget(image.length));
    try {
      read_module_tables(image.base, image.length, tables);
    } catch (const ReportCut&) {
      tables.incomplete = true;
      tables.error = "tables cut: the file would take far more work than its size";
    }
    out_budget_end();
    if (view_truncated()) {
      tables.incomplete = true;
      tables.error = view_truncated_text;
    }
    view.unmap();
    return tables;
  }

  // The API set schema of the apisetschema.dll at `path`, read once.
  const std::unordered_map<std::string, std::string>& schema(const std::string& path) {
    auto [it, inserted] = schemas_.try_emplace(path);
    if (!inserted) return it->second;
    ImageView view;
    if (map_file(path.c_str(), view) != MapStage::ok) return it->second;
    view.close_mapping();
    view.close_file();
    out_budget_begin(report_budget(view.bytes().length));
    try {
      it->second = read_apiset_schema(view.bytes().base, view.bytes().length);
    } catch (const ReportCut&) {
      it->second.clear();
    }
    out_budget_end();
    view.unmap();
    return it->second;
  }

  std::size_t size() const { return tables_.size() + schemas_.size(); }

 private:
  std::unordered_map<std::string, std::unique_ptr<ModuleTables>> tables_;
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> schemas_;
};

// --- The folder index -------------------------------------------------------

// Each folder of a search path listed once: its file names in lower case,
// each with the name as it is spelt there. Two names that differ only in
// case keep the first in byte order.
class FolderIndex {
 public:
  // The name in `folder` that matches `key` (lower case), or null.
  const std::string* find(const std::string& folder, const std::string& key) {
    auto [it, inserted] = folders_.try_emplace(folder);
    if (inserted) list(folder, it->second);
    const auto found = it->second.find(key);
    return found == it->second.end() ? nullptr : &found->second;
  }
  std::size_t size() const { return folders_.size(); }

 private:
  static void list(const std::string& folder, std::unordered_map<std::string, std::string>& names) {
    std::vector<std::string> entries;
    platform::find_files(join(folder, "*"), entries);
    const std::size_t prefix = join(folder, "").size();
    for (const std::string& entry : entries) {
      std::string name = entry.substr(std::min(prefix, entry.size()));
      names.try_emplace(lower_text(name), std::move(name));
    }
  }
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> folders_;
};

// --- One root's closure -----------------------------------------------------

namespace {

class ClosureWalk {
 public:
  ClosureWalk(ModuleCache& cache, FolderIndex& folders, Closure& closure, std::vector<std::string> folders_in_order)
      : cache_(cache), folders_(folders), closure_(closure), search_(std::move(folders_in_order)) {}

  void run(const std::string& root_key_path, const ModuleTables& root) {
    root_ = &root;
    ClosureModule module;
    module.name = split_path(closure_.file).second;
    module.path = closure_.file;
    module.found_by = FoundBy::root;
    module.tables = &root;
    by_path_.emplace(root_key_path, 0);
    closure_.modules.push_back(std::move(module));
    // The modules in the order found, each walked once; the list grows as
    // they are walked.
    for (std::size_t i = 0; i < closure_.modules.size(); ++i) walk(i);
    mark_at_load();
    for (const ClosureModule& m : closure_.modules) {
      if (m.tables != nullptr) closure_.bytes += m.tables->size;
    }
  }

 private:
  void walk(std::size_t index) {
    if (closure_.modules[index].found_by == FoundBy::apiset) {
      const std::string host = closure_.modules[index].host;
      if (!host.empty()) add_edge(index, find(host), EdgeKind::apiset, host);
      return;
    }
    const ModuleTables* tables = closure_.modules[index].tables;
    if (tables == nullptr) return;
    for (const ImportedModule& imported : tables->imports) {
      out_work(1);
      const std::size_t to = find(imported.name);
      const std::size_t edge = add_edge(index, to, imported.delay ? EdgeKind::delay : EdgeKind::import, imported.name);
      closure_.edges[edge].functions += imported.functions.size();
      const std::size_t target = through_apiset(to);
      const ModuleTables* exports = closure_.modules[target].tables;
      if (exports == nullptr) continue;
      for (const ImportedFunction& function : imported.functions) {
        out_work(1);
        const ExportSlot slot = function.by_ordinal ? exports->by_ordinal(function.ordinal) : exports->by_name(function.name);
        if (!slot.found) {
          add_missing(edge, function.by_ordinal ? "#" + std::to_string(function.ordinal) : function.name);
        } else if (slot.forwarder != nullptr) {
          follow(target, slot.slot);
        }
      }
    }
  }

  // An API set with a host stands for the host.
  std::size_t through_apiset(std::size_t index) {
    const ClosureModule& module = closure_.modules[index];
    if (module.found_by != FoundBy::apiset || module.host.empty()) return index;
    return find(module.host);
  }

  // Follows the forwarder of `slot` in `module` to the export that it names,
  // adding a forward edge for each step, and the name that is not found to
  // the last of them. Each export is followed once per closure; one met
  // again while its chain is being followed closes a loop.
  void follow(std::size_t module, std::uint32_t slot) {
    std::vector<std::uint64_t> chain;
    for (std::size_t steps = 0;; ++steps) {
      out_work(1);
      const std::uint64_t key = (std::uint64_t{module} << 32) | slot;
      const auto [state, fresh] = followed_.try_emplace(key, false);
      if (!fresh) {
        if (!state->second && last_edge_ != no_edge) add_missing(last_edge_, last_name_ + " (forwarder loop)");
        break;
      }
      chain.push_back(key);
      const std::string& forwarder = closure_.modules[module].tables->forwarders.at(slot);
      const std::size_t dot = forwarder.rfind('.');
      std::string target_name = dot == std::string::npos ? forwarder : forwarder.substr(0, dot);
      const std::string function = dot == std::string::npos ? std::string() : forwarder.substr(dot + 1);
      if (target_name.find('.') == std::string::npos) target_name += ".dll";
      const std::size_t to = find(target_name);
      last_edge_ = add_edge(module, to, EdgeKind::forward, target_name);
      last_name_ = function;
      ++closure_.edges[last_edge_].functions;
      const std::size_t target = through_apiset(to);
      const ModuleTables* exports = closure_.modules[target].tables;
      if (exports == nullptr) break;
      ExportSlot found;
      if (!function.empty() && function[0] == '#') {
        std::uint32_t ordinal = 0;
        bool digits = function.size() > 1 && function.size() <= 6;
        for (std::size_t i = 1; digits && i < function.size(); ++i) {
          digits = function[i] >= '0' && function[i] <= '9';
          ordinal = ordinal * 10 + static_cast<std::uint32_t>(function[i] - '0');
        }
        if (digits && ordinal <= 0xFFFF) found = exports->by_ordinal(ordinal);
      } else {
        found = exports->by_name(function);
      }
      if (!found.found) {
        add_missing(last_edge_, function);
        break;
      }
      if (found.forwarder == nullptr) break;
      if (steps >= forwarder_chain_limit) {
        add_missing(last_edge_, function + " (forwarder chain too long)");
        break;
      }
      module = target;
      slot = found.slot;
    }
    for (std::uint64_t key : chain) followed_[key] = true;
    last_edge_ = no_edge;
  }

  // The module of `name`: one already in the closure by that name or file,
  // the first file on the search path that fits, an API set, or a missing one.
  std::size_t find(const std::string& name) {
    const std::string key = module_key(name);
    if (const auto it = by_name_.find(key); it != by_name_.end()) return it->second;
    ClosureModule module;
    module.name = name;
    for (std::size_t d = 0; d < search_.size(); ++d) {
      const std::string* spelt = folders_.find(search_[d], key);
      if (spelt == nullptr) continue;
      std::string path = join(search_[d], *spelt);
      if (const auto it = by_path_.find(path); it != by_path_.end()) {
        by_name_.emplace(key, it->second);
        return it->second;
      }
      const ModuleTables& tables = cache_.load(path);
      const char* why = !tables.image                      ? "not an image"
                        : tables.machine != root_->machine ? "machine"
                        : tables.layout != root_->layout   ? "layout"
                                                           : nullptr;
      if (why != nullptr) {
        module.skipped.push_back({std::move(path), why});
        continue;
      }
      module.path = std::move(path);
      module.found_by = d == 0 ? FoundBy::folder : FoundBy::search_path;
      module.search_dir = d == 0 ? 0 : d - 1;
      module.tables = &tables;
      break;
    }
    if (module.tables == nullptr && is_apiset_name(key)) {
      module.found_by = FoundBy::apiset;
      const auto& schema = apiset_schema();
      if (const auto it = schema.find(apiset_key(key)); it != schema.end()) module.host = it->second;
    }
    const std::size_t index = closure_.modules.size();
    if (!module.path.empty()) by_path_.emplace(module.path, index);
    by_name_.emplace(key, index);
    closure_.modules.push_back(std::move(module));
    return index;
  }

  // The schema of the first apisetschema.dll on the search path.
  const std::unordered_map<std::string, std::string>& apiset_schema() {
    if (schema_ == nullptr) {
      schema_ = &no_schema_;
      for (const std::string& folder : search_) {
        if (const std::string* spelt = folders_.find(folder, "apisetschema.dll")) {
          schema_ = &cache_.schema(join(folder, *spelt));
          break;
        }
      }
    }
    return *schema_;
  }

  std::size_t add_edge(std::size_t from, std::size_t to, EdgeKind kind, const std::string& name) {
    const std::uint64_t key = ((std::uint64_t{from} << 32 | to) << 2) | static_cast<unsigned>(kind);
    const auto [it, fresh] = edge_index_.try_emplace(key, closure_.edges.size());
    if (fresh) {
      ClosureEdge edge;
      edge.from = from;
      edge.to = to;
      edge.kind = kind;
      edge.name = name;
      closure_.edges.push_back(std::move(edge));
      closure_.modules[from].edges.push_back(it->second);
    }
    return it->second;
  }

  void add_missing(std::size_t edge, const std::string& name) {
    if (missing_seen_.insert(std::to_string(edge) + '\n' + name).second) closure_.edges[edge].missing.push_back(name);
  }

  // The modules that the loader maps before the program runs: those reached
  // from the root over edges that are not delay-load ones.
  void mark_at_load() {
    std::vector<std::size_t> todo{0};
    closure_.modules[0].at_load = true;
    while (!todo.empty()) {
      const std::size_t index = todo.back();
      todo.pop_back();
      for (std::size_t e : closure_.modules[index].edges) {
        const ClosureEdge& edge = closure_.edges[e];
        if (edge.kind == EdgeKind::delay || closure_.modules[edge.to].at_load) continue;
        closure_.modules[edge.to].at_load = true;
        todo.push_back(edge.to);
      }
    }
  }

  static constexpr std::size_t no_edge = SIZE_MAX;
  ModuleCache& cache_;
  FolderIndex& folders_;
  Closure& closure_;
  std::vector<std::string> search_;
  const ModuleTables* root_ = nullptr;
  std::unordered_map<std::string, std::size_t> by_name_;
  std::unordered_map<std::string, std::size_t> by_path_;
  std::unordered_map<std::uint64_t, std::size_t> edge_index_;
  std::unordered_map<std::uint64_t, bool> followed_;  // true once its chain was followed to its end
  std::unordered_set<std::string> missing_seen_;
  std::size_t last_edge_ = no_edge;
  std::string last_name_;
  const std::unordered_map<std::string, std::string>* schema_ = nullptr;
  const std::unordered_map<std::string, std::string> no_schema_;
};

}  // namespace

const char* found_by_name(FoundBy found) {
  switch (found) {
    case FoundBy::root:
      return "root";
    case FoundBy::folder:
      return "folder";
    case FoundBy::search_path:
      return "search_path";
    case FoundBy::apiset:
      return "apiset";
    case FoundBy::missing:
      break;
  }
  return "missing";
}

const char* edge_kind_name(EdgeKind kind) {
  switch (kind) {
    case EdgeKind::import:
      return "import";
    case EdgeKind::delay:
      return "delay";
    case EdgeKind::forward:
      return "forward";
    case EdgeKind::apiset:
      break;
  }
  return "apiset";
}

bool Closure::module_missing() const {
  return std::any_of(modules.begin(), modules.end(), [](const ClosureModule& m) {
    return m.found_by == FoundBy::missing;
  });
}

bool Closure::function_missing() const {
  return std::any_of(edges.begin(), edges.end(), [](const ClosureEdge& e) { return !e.missing.empty(); });
}

bool Closure::tables_incomplete() const {
  return std::any_of(modules.begin(), modules.end(), [](const ClosureModule& m) {
    return m.tables != nullptr && m.tables->incomplete;
  });
}

int Closure::status() const {
  if (!readable) return 255;
  return module_missing() || function_missing() || tables_incomplete() ? 1 : 0;
}

Resolver::Resolver() : cache_(std::make_unique<ModuleCache>()), folders_(std::make_unique<FolderIndex>()) {}
Resolver::~Resolver() = default;

std::size_t Resolver::files_read() const { return cache_->size(); }
std::size_t Resolver::folders_listed() const { return folders_->size(); }

void Resolver::resolve(const std::string& root, const std::vector<std::string>& search_dirs, Closure& closure) {
  closure = Closure{};
  closure.file = root;
  const auto [folder, base] = split_path(root);
  const std::string key_path = join(folder, base);
  const ModuleTables& tables = cache_->load(key_path);
  if (!tables.image) {
    closure.error = tables.error;
    closure.reason = tables.reason;
    return;
  }
  closure.readable = true;
  std::vector<std::string> search;
  search.reserve(search_dirs.size() + 1);
  search.push_back(folder);
  search.insert(search.end(), search_dirs.begin(), search_dirs.end());
  ClosureWalk(*cache_, *folders_, closure, std::move(search)).run(key_path, tables);
}
