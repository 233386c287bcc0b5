// SPDX-License-Identifier: MIT
// The mark of a report that memory ran short for: a walk that could not get
// the memory it needed says so in its own words (its visitor's
// out_of_memory()) and notes it here, and the file loop counts the file as
// failed.
#pragma once

// What the JSON object of such a file says at its top level.
inline constexpr const char* memory_short_text = "!! not enough memory for the report !!";

// Notes that memory ran short in the report of the current file.
void note_memory_ran_out();
// Whether it did since the last call; clears the mark.
bool take_memory_ran_out();
