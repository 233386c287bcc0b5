// SPDX-License-Identifier: MIT
#include "memory_mark.h"

namespace {
// Stays set until it is taken, so several notes before one take count once.
bool memory_ran_out = false;
}  // namespace

void note_memory_ran_out() { memory_ran_out = true; }

bool take_memory_ran_out() {
  const bool ran_out = memory_ran_out;
  memory_ran_out = false;
  return ran_out;
}
