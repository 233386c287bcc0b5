// SPDX-License-Identifier: MIT
// The resource tree walk for any visitor.
#include "resource_walk.h"

#include "resource_walk_impl.h"

void walk_resources(int indent, const std::uint8_t* resource_base, const std::uint8_t* directory, bool top_level,
                    ResourceVisitor& visitor) {
  walk_resources_with(indent, resource_base, directory, top_level, visitor);
}
