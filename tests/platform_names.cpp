// SPDX-License-Identifier: MIT
// On Linux the expected texts already hold the platform's names.
#include "platform_names.h"

std::string platform_text(const std::string& expected) { return expected; }

std::string platform_leaf_members(std::uint16_t, const std::string& linux_members) { return linux_members; }
