// SPDX-License-Identifier: MIT
// Runs one of the built programs and captures what it wrote.
#pragma once

#include <string>
#include <vector>

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + signal number
};

// Runs `program` with `args` (argv[0] is the program's path) in `directory`
// (the current one when empty); standard input is /dev/null.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory = "");

inline RunResult run_modsurvey(const std::vector<std::string>& args, const std::string& directory = "") {
  return run_program(MODSURVEY_PATH, args, directory);
}
inline RunResult run_dllneeds(const std::vector<std::string>& args, const std::string& directory = "") {
  return run_program(DLLNEEDS_PATH, args, directory);
}

// A fresh directory for one test's files, removed by the test process at exit.
std::string scratch_directory();
// Writes bytes to a file in the scratch directory and returns its path.
std::string write_scratch_file(const std::string& name, const std::vector<unsigned char>& bytes);
std::string write_scratch_file(const std::string& name, const std::string& bytes);
std::string read_file(const std::string& path);
