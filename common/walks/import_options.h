// SPDX-License-Identifier: MIT
// The options of the import walks (import_walk.h): what they read, chosen by
// the caller for the output it makes.
#pragma once

#include <cstddef>

// What the walks read, by what their printers need.
struct ImportWalkOptions {
  // A function name is read at most 50 bytes far, as the text shows it; with
  // whole_names it is read to its end (or to the end of the view). Either
  // way a name is unreadable, and ends the walk, where the 50 bytes are: the
  // view ends before the name's zero byte and before 50 bytes.
  bool whole_names = false;
  // Read the address table of a bound module in step with the name table,
  // for the bound address (or the forwarder chain) of each function. The
  // walk then also ends where an address-table entry is not in the view.
  bool read_bindings = true;
};

// The most of a function name that the text shows, and the length that
// decides whether a name is readable at all.
inline constexpr std::size_t import_name_limit = 50;
