// modsurvey: the command line and the file loop. The reports live in files of
// their own: the headers (header_report.cpp), the section table
// (section_report.cpp), the directory locator (directory_locator.cpp) and
// one file per kind of directory.
#include "modsurvey.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "output.h"
#include "platform.h"

namespace {

constexpr const char* usage_text = "usage: modsurvey [-r] file ...\n";

// The argument list: the words after the program's name, each word that holds
// a wildcard replaced by the names that the directory search finds for it (or
// kept as it stands when the search finds nothing).
std::vector<std::string> build_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    std::vector<std::string> found;
    if (word.find_first_of("*?") != std::string::npos && platform::find_files(word, found)) {
      for (std::string& name : found) arguments.push_back(std::move(name));
    } else {
      arguments.push_back(word);
    }
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  try {
    arguments = build_arguments(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("Not enough memory\r\n", stderr);
    return 1;
  }

  for (const std::string& argument : arguments) {
    if (argument == "-r") {
      show_relocations = 1;
      continue;
    }
    if (argument == "-?") {
      out_flush();
      std::fputs(usage_text, stderr);
      return 255;
    }
    if (const int status = report_file(argument.c_str()); status != 0) return status;
  }
  return 0;
}
