// SPDX-License-Identifier: MIT
// The text of a closure: the root's name, then a tree of the modules, each
// edge on a line of its own, indented by two blanks a level:
//
//   prog.exe
//     libfoo.dll => ./libfoo.dll
//       libbar.dll => ./libbar.dll (forwarded)
//       KERNEL32.dll => /wine/kernel32.dll
//     KERNEL32.dll => /wine/kernel32.dll (shown above)
//     libgone.dll => not found (delay-load)
//     libpart.dll => ./libpart.dll
//       missing: Func3
//     api-ms-win-crt-runtime-l1-1-0.dll => API set
//
// A module's own edges follow its first line; when it is reached again, the
// line is marked "(shown above)" and its edges are not repeated. The missing
// functions of an edge follow it one level deeper. Past 32 levels the
// indentation stays at 64 blanks and the level is shown in brackets, so that
// a chain thousands deep prints in lines of bounded length.
#include <string>
#include <vector>

#include "output.h"
#include "resolver.h"

namespace {

constexpr std::size_t indent_levels = 32;

void indent(std::size_t depth) {
  static const std::string blanks(2 * indent_levels, ' ');
  if (depth <= indent_levels) {
    out_write(blanks.data(), 2 * depth);
  } else {
    out_write(blanks.data(), blanks.size());
    out_printf("[%u] ", static_cast<unsigned>(depth));
  }
}

void file_text(const std::string& text) { out_file_text(text.data(), text.size()); }

void edge_line(const Closure& closure, const ClosureEdge& edge, std::size_t depth, bool shown) {
  const ClosureModule& module = closure.modules[edge.to];
  indent(depth);
  file_text(edge.name);
  out_text(" => ");
  switch (module.found_by) {
    case FoundBy::missing:
      out_text("not found");
      break;
    case FoundBy::apiset:
      out_text("API set");
      break;
    default:
      file_text(module.path);
  }
  if (edge.kind == EdgeKind::delay) out_text(" (delay-load)");
  if (edge.kind == EdgeKind::forward) out_text(" (forwarded)");
  if (shown) out_text(" (shown above)");
  out_char('\n');
  for (const std::string& name : edge.missing) {
    indent(depth + 1);
    out_text("missing: ");
    file_text(name);
    out_char('\n');
  }
  if (!shown && module.tables != nullptr && module.tables->incomplete) {
    indent(depth + 1);
    out_text("!! ");
    out_text(module.tables->error);
    out_text(" !!\n");
  }
}

}  // namespace

void print_closure_text(const Closure& closure) {
  file_text(closure.file);
  out_char('\n');
  if (!closure.readable) {
    out_line(closure.error);
    return;
  }
  if (closure.modules[0].tables->incomplete) {
    out_text("!! ");
    out_text(closure.modules[0].tables->error);
    out_text(" !!\n");
  }
  std::vector<bool> shown(closure.modules.size(), false);
  shown[0] = true;
  struct Step {
    std::size_t edge, depth;
  };
  std::vector<Step> stack;
  // A module's edges from its own tables first, in their order, then its
  // forward edges (found while others' imports were checked against it).
  const auto push_edges = [&](std::size_t module, std::size_t depth) {
    const std::vector<std::size_t>& edges = closure.modules[module].edges;
    for (const bool forward : {true, false}) {
      for (auto it = edges.rbegin(); it != edges.rend(); ++it) {
        if ((closure.edges[*it].kind == EdgeKind::forward) == forward) stack.push_back({*it, depth});
      }
    }
  };
  push_edges(0, 1);
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const ClosureEdge& edge = closure.edges[step.edge];
    const bool seen = shown[edge.to];
    edge_line(closure, edge, step.depth, seen);
    if (seen) continue;
    shown[edge.to] = true;
    push_edges(edge.to, step.depth + 1);
  }
}
