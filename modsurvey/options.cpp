// SPDX-License-Identifier: MIT
#include "options.h"

// All three start at zero, so their extra output is off.
int show_relocations = 0;
int show_analysis = 0;
int show_hashes = 0;
