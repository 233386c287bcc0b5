// modsurvey: the command line and the file loop. The reports live in files of
// their own: the headers (header_report.cpp), the section table
// (section_report.cpp), the directory locator (directory_locator.cpp) and
// one file per kind of directory.
#include "reports.h"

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
    out_printf("filename: %s\n", argument.c_str());
    ImageView view;
    const MapStage stage = map_file(argument.c_str(), view);
    if (stage != MapStage::ok) {
      out_line(map_stage_text(stage));
      return 255;
    }
    report_image(view.base);
    if (view_truncated()) {
      // Another process cut the file short while it was read: what was read
      // past the new end is not the file's, so this file counts as failed.
      out_failure(view_truncated_text);
      return 255;
    }
    view.unmap();
    view.close_mapping();
    view.close_file();
    out_text("\nVersion Info:\n");
    report_version_info(argument.c_str());
  }
  return 0;
}
