// SPDX-License-Identifier: MIT
// The failure texts that the directory reports share, and how the text
// report prints one.
#pragma once

#include "output.h"

// The failure text of the directory reports when a read would leave the view.
inline constexpr const char* data_inaccessible = "      !! data inaccessible!!";

// Ends an open line, then prints the failure text on a line of its own.
inline void report_failure(const char* text = data_inaccessible) { out_failure(text); }
