// SPDX-License-Identifier: MIT
// modsurvey: the command line and the file loop. The reports live in files of
// their own: the headers (header_report.cpp), the section table
// (section_report.cpp), the directory locator (directory_locator.cpp) and
// one file per kind of directory.
#include "command_line.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "output.h"
#include "reports.h"
#include "signing_fields.h"
#include "pe_format.h"
#include "platform.h"
#include "program_text.h"

namespace {

constexpr const char* usage_text = "usage: modsurvey [-r] file ...\n";

constexpr const char* help_text =
    "usage: modsurvey [-r] [-k] [-a] [--hashes] [--json] file ...\n"
    "Print a report of each Windows executable image named, 32-bit (PE32) or\n"
    "64-bit (PE32+): headers, sections, data directories and version information.\n"
    "\n"
    "  -r         list the base relocations of the files named after it\n"
    "  -k         keep going: a file that cannot be read does not end the run\n"
    "  -a         end each text report with the Analysis block: one line a field\n"
    "  --hashes   add the fields that read every byte of the file: its digests,\n"
    "             the Authenticode hash, entropies and the PE checksum\n"
    "  --json     write the files named after it as JSON Lines, one object a file\n"
    "             (every file gets its object, and the run goes on)\n"
    "  -?         write the usage line to standard error and stop (status 255)\n"
    "  --help     show this help and stop\n"
    "  --version  show the version and the licence and stop\n"
    "\n"
    "Words are handled from left to right. A word that still holds * or ? is\n"
    "matched against the names in its directory. Exit status: 0 when every file\n"
    "was reported, 255 when one could not be read (or after -?), 1 when memory\n"
    "ran out.\n";

}  // namespace

std::vector<Argument> build_arguments(int argc, char** argv) {
  std::vector<Argument> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    std::vector<std::string> found;
    if (word != "-?" && word.find_first_of("*?") != std::string::npos && platform::find_files(word, found)) {
      for (std::string& name : found) arguments.push_back({std::move(name), true});
    } else {
      arguments.push_back({word, false});
    }
  }
  return arguments;
}

int modsurvey_main(int argc, char** argv) {
  std::vector<Argument> arguments;
  try {
    arguments = build_arguments(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("Not enough memory\r\n", stderr);
    return 1;
  }

  bool keep_going = false;  // "-k": a failed file does not end the run
  bool json = false;        // "--json": one JSON object per file, and the run goes on
  bool any_failed = false;
  for (const Argument& argument : arguments) {
    const std::string& name = argument.text;
    if (!argument.expanded) {
      if (name == "-r") {
        show_relocations = 1;
        continue;
      }
      if (name == "-k") {
        keep_going = true;
        continue;
      }
      if (name == "-a") {
        show_analysis = true;
        continue;
      }
      if (name == "--hashes") {
        show_hashes = true;
        continue;
      }
      if (name == "--json") {
        json = true;
        continue;
      }
      if (name == "-?") {
        out_flush();
        std::fputs(usage_text, stderr);
        return 255;
      }
      if (name == "--help" || name == "--version") {
        if (name == "--help") {
          out_text(help_text);
        } else {
          program_text::print_version("modsurvey");
        }
        return any_failed ? 255 : 0;
      }
    }
    if (json) {
      if (json_report_file(name.c_str()) != 0) any_failed = true;
      continue;
    }
    if (report_file(name.c_str()) != 0) {
      if (!keep_going) return 255;
      any_failed = true;
    }
  }
  return any_failed ? 255 : 0;
}
