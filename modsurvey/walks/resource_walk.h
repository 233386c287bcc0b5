// SPDX-License-Identifier: MIT
// The walk of the resource tree, which hands the records of
// resource_records.h to a visitor.
#pragma once

#include <cstdint>

#include "resource_records.h"

// The tree from `directory`, depth first, with offsets counted from
// `resource_base`; `indent` is that of the top-level directory's entries,
// and `top_level` says whether `directory` is the top level (its entries'
// ids are types).
//
// Only the 16 bytes of a directory are probed before it is handed out;
// entry records (8 bytes), name strings (2 + 2 x Length bytes) and data
// entries (16 bytes) are checked whole before they are used, and one that
// lies outside the view takes the place of that entry. The offsets of a
// damaged tree can lead anywhere, also back up the tree or to one
// subdirectory from many parents: a subdirectory already on the current path
// is not entered again (loop()); a tree whose subdirectories are shared is
// walked in full every time it is reached, as the format defines it, which
// the budget of the file's whole report bounds. The walk keeps its path in a
// stack of its own, not in the call stack, so no depth of a tree can exhaust
// the stack.
void walk_resources(int indent, const std::uint8_t* resource_base, const std::uint8_t* directory, bool top_level,
                    ResourceVisitor& visitor);
