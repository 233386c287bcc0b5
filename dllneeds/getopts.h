// SPDX-License-Identifier: MIT
// The option scanner of dllneeds.
//
// next_option walks the argument words one call at a time and reports option
// letters and non-option arguments in the order in which they stand. Unlike
// the usual scanners it never reorders the words, never stops at the first
// non-option argument (each one is handed back by itself with the result 0)
// and prints nothing: an unknown letter or a missing option argument is only
// reported through the result '?'. The word "--" ends option processing for
// the rest of the scan and is never handed back itself.
#pragma once

// The scanner's state. All four start as zero or null; only next_option
// writes them, and callers read only option_arg.

// Index of the word now being scanned; 0 means that no scan has started.
// Setting it back to 0 restarts the scan at word 1.
extern int arg_index;
// Inside a word of option letters (such as -dq): the next letter to take. It
// is left at the word's terminating NUL after the last letter, and is null
// when no such word is open.
extern const char* cluster_next;
// 1 once "--" has been met: every later word is a non-option argument.
extern int options_ended;
// Set by every call: null, the argument of the option letter just returned,
// or the non-option argument just returned. Points into argv.
extern const char* option_arg;

// Returns the next option letter (as an unsigned character value), '?' for a
// letter not in option_letters (or ':' itself, or a letter that takes an
// argument when none is left), 0 for a non-option argument (in option_arg),
// or -1 when the words are used up, and on every later call.
//
// argv[0] is the program's name and is never examined; argv[argc] must be a
// null pointer. A letter followed by ':' in option_letters takes an argument:
// the rest of its word, or else the whole next word. Only the words that argc
// covers and argv[argc] are read.
int next_option(int argc, const char* const argv[], const char* option_letters);
