// SPDX-License-Identifier: MIT
// dllneeds: lists, for each image file named on the command line, the modules
// that it imports from and under each module the functions that it imports,
// by hint and name or by ordinal. "-d" switches to verbose mode, which also
// shows how the headers were walked to the import directory; "-q" switches
// back; "-k" keeps going after a file that fails. Options take effect for the
// file names that follow them. The listing itself is in listing.cpp.
#include "dllneeds.h"

#include <cstdio>
#include <cstring>

#include "getopts.h"
#include "listing.h"
#include "output.h"
#include "program_text.h"

namespace {

constexpr char usage_text[] = "usage: dllneeds {[-d|-q|-?|file}\n";

constexpr char help_text[] =
    "usage: dllneeds [-d] [-q] [-k] [--json] [--] file ...\n"
    "List the modules and functions that each Windows executable image named,\n"
    "32-bit (PE32) or 64-bit (PE32+), imports.\n"
    "\n"
    "  -d         verbose mode for the files named after it: how the headers\n"
    "             were walked to the import directory\n"
    "  -q         quiet mode for the files named after it (the default)\n"
    "  -k         keep going: a file that cannot be listed does not end the run\n"
    "  --json     write the files named after it as JSON Lines, one object a file\n"
    "             (every file gets its object, and the run goes on)\n"
    "  --         every later word is a file name\n"
    "  -?         write the usage line to standard error and stop (status 255)\n"
    "  --help     show this help and stop\n"
    "  --version  show the version and the licence and stop\n"
    "\n"
    "Words are handled from left to right; option letters may be grouped (-dk).\n"
    "Exit status: 0 when every file was listed; 1 when one could not be under -k\n"
    "or --json (the run went on); 255 when one could not be otherwise, or after\n"
    "-? or an unknown option.\n";

}  // namespace

int dllneeds_main(int argc, char* argv[]) {
  bool keep_going = false;  // "-k": a failed file does not end the run
  bool json = false;        // "--json": one JSON object per file, and the run goes on
  bool any_failed = false;
  for (;;) {
    switch (next_option(argc, argv, "dqk")) {
      case 'd':
        verbose = 1;
        break;
      case 'q':
        verbose = 0;
        break;
      case 'k':
        keep_going = true;
        break;
      case 0:
        // The scanner hands "--help" back as the file name "-help"; the
        // whole word, before any "--", asks for the help.
        if (!options_ended && (std::strcmp(argv[arg_index], "--help") == 0 ||
                               std::strcmp(argv[arg_index], "--version") == 0)) {
          if (argv[arg_index][2] == 'h') {
            out_text(help_text);
          } else {
            program_text::print_version("dllneeds");
          }
          return any_failed ? 1 : 0;
        }
        // "--json" likewise, before the scanner would take it as the file "-json".
        if (!options_ended && std::strcmp(argv[arg_index], "--json") == 0) {
          json = true;
          break;
        }
        if (json) {
          if (json_process_file(option_arg) != 0) any_failed = true;
          break;
        }
        if (process_file(option_arg) != 0) {
          if (!keep_going) {
            out_line("no happy - aborting");
            return 255;
          }
          any_failed = true;
        }
        break;
      case -1:
        return any_failed ? 1 : 0;
      default:
        out_flush();
        std::fputs(usage_text, stderr);
        return 255;
    }
  }
}
