// SPDX-License-Identifier: MIT
#include "options.h"

int show_relocations = 0;
