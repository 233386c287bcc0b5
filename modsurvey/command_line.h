// SPDX-License-Identifier: MIT
// modsurvey's command line, for the program's main and the fuzz targets.
#pragma once

#include <string>
#include <vector>

// One entry of the argument list. A name found by expanding a wildcard is a
// file whatever it looks like: only a word typed as it stands can be an option.
struct Argument {
  std::string text;
  bool expanded = false;
};

// The argument list: the words after the program's name, each word that holds
// a wildcard replaced by the names that the directory search finds for it (or
// kept as it stands when the search finds nothing). "-?" is the usage option,
// never a pattern.
std::vector<Argument> build_arguments(int argc, char** argv);

// Runs modsurvey on its command line and returns the exit status.
int modsurvey_main(int argc, char** argv);
