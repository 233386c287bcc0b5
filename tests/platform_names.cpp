// SPDX-License-Identifier: MIT
// On Linux the expected texts already hold the platform's names.
#include "platform_names.h"

std::string platform_text(const std::string& expected) { return expected; }
