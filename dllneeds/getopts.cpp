// SPDX-License-Identifier: MIT
#include "getopts.h"

#include <cstring>

int arg_index = 0;
const char* cluster_next = nullptr;
int options_ended = 0;
const char* option_arg = nullptr;

int next_option(int argc, const char* const argv[], const char* option_letters) {
  for (;;) {
    option_arg = nullptr;

    bool in_word;
    if (arg_index == 0) {
      // A new scan: forget anything left over from an earlier one.
      options_ended = 0;
      cluster_next = nullptr;
      in_word = false;
    } else {
      in_word = cluster_next != nullptr && *cluster_next != '\0';
    }

    if (!in_word && arg_index < argc) ++arg_index;
    if (arg_index >= argc) return -1;

    if (!in_word) {
      const char* word = argv[arg_index];
      if (!options_ended && std::strcmp(word, "--") == 0) {
        options_ended = 1;
        cluster_next = nullptr;
        continue;  // "--" itself is never handed back
      }
      if (options_ended || word[0] != '-' || word[1] == '\0') {
        option_arg = word;
        return 0;
      }
      if (word[1] == '-') {
        // --x is handed back as -x.
        option_arg = word + 1;
        return 0;
      }
      cluster_next = word + 1;
    }

    const char letter = *cluster_next++;
    const char* known = std::strchr(option_letters, letter);
    if (letter == ':' || known == nullptr) return '?';
    if (known[1] != ':') return static_cast<unsigned char>(letter);

    // The letter takes an argument: the rest of this word, or else the whole
    // next word (argv[argc], the null pointer, when there is none).
    const char* rest = cluster_next;
    cluster_next = nullptr;
    if (*rest != '\0') {
      option_arg = rest;
    } else {
      ++arg_index;
      option_arg = argv[arg_index];
    }
    return option_arg == nullptr ? '?' : static_cast<unsigned char>(letter);
  }
}
