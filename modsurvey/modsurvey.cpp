// SPDX-License-Identifier: MIT
// modsurvey: the command line and the file loop. The reports live in files of
// their own: the report of an image (image_report.cpp, over the walks and
// printers of walks/ and printers/) and one file per kind of directory.
#include "command_line.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "file_list.h"
#include "image_view.h"
#include "output.h"
#include "progress.h"
#include "reports.h"
#include "signing_fields.h"
#include "pe_format.h"
#include "platform.h"
#include "program_text.h"

namespace {

// Turns the command line into a list of arguments, expanding patterns first, then handles that
// list from left to right. An option changes the state that later files are reported under, so its
// place among the words matters; --progress is the exception, looked up in a pass before the loop.
// Files named directly, matched by a pattern or read from a list all go through one lambda, which
// picks the text or JSON report and decides whether a failure ends the run.
constexpr const char* usage_text = "usage: modsurvey [-r] file ...\n";

constexpr const char* help_text =
    "usage: modsurvey [-r] [-a] [-k] [--hashes] [--json] file ...\n"
    "       modsurvey [-r] [-a] [-k] [--hashes] [--json] [-0] [--progress] --files-from LIST [file ...]\n"
    "Print a report of each Windows executable image named, 32-bit (PE32) or\n"
    "64-bit (PE32+): headers, sections, data directories and version information.\n"
    "\n"
    "  -r         list the base relocations of the files named after it\n"
    "  -a         end the text report of the files named after it with the\n"
    "             analyst's fields (imphash, Rich header, PDB, TLS callbacks, ...)\n"
    "  -k         keep going: a file that cannot be read does not end the run\n"
    "  --hashes   add the fields that read every byte of the file: its digests,\n"
    "             the Authenticode hash, entropies and the PE checksum\n"
    "  --json     write the files named after it as JSON Lines, one object a file\n"
    "             (every file gets its object, and the run goes on)\n"
    "  --files-from LIST\n"
    "             report the files named in LIST here, one name a line (\"-\":\n"
    "             standard input); the names are files, never options or patterns\n"
    "  -0         the names of the lists after it end at NUL bytes (find -print0)\n"
    "  --progress on standard error, when it is a terminal, a line that shows how\n"
    "             far the run is\n"
    "  -?         write the usage line to standard error and stop (status 255)\n"
    "  --help     show this help and stop\n"
    "  --version  show the version and the licence and stop\n"
    "\n"
    "Words are handled from left to right. A word that still holds * or ? is\n"
    "matched against the names in its directory. Exit status: 0 when every file\n"
    "was reported; 1 when one could not be under -k or --json (the run went on),\n"
    "or when memory ran out; 255 when one could not be otherwise, or after -?.\n";

}  // namespace

// Patterns are expanded before any option is handled. The flag stored with each name records
// whether it came from a directory match, which is how the loop later tells a file from an option.
std::vector<Argument> build_arguments(int argc, char** argv) {
  std::vector<Argument> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    std::vector<std::string> found;
    // The word after --files-from names the list as it stands.
    const bool names_list = i > 1 && std::string(argv[i - 1]) == "--files-from";
    // "-?" holds a pattern character, so without its own test it could be matched against file
    // names and lost as an option. When find_files returns false, the word is kept as typed.
    if (!names_list && word != "-?" && word.find_first_of("*?") != std::string::npos &&
        platform::find_files(word, found)) {
      // Marked as expanded, so a file called "-k" that "*" matched is reported, not obeyed.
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
  bool nul_names = false;   // "-0": the names of a list end at NUL bytes
  bool any_failed = false;

  // --progress takes effect wherever it stands; the number of files is known
  // when no list is read.
  bool progress_wanted = false, list_read = false;
  // Used only as the total for the progress line; it does not steer the loop below.
  std::uint64_t named = 0;
  for (const Argument& argument : arguments) {
    if (argument.expanded) {
      ++named;
    } else if (argument.text == "--progress") {
      progress_wanted = true;
    } else if (argument.text == "--files-from") {
      list_read = true;
    } else if (argument.text != "-r" && argument.text != "-k" && argument.text != "--json" &&
               argument.text != "-0" && argument.text != "-?" && argument.text != "--help" &&
               argument.text != "--version") {
      ++named;
    }
  }
  Progress progress;
  // A list's length is unknown until it is read, so 0 is passed in place of a total.
  progress.start(progress_wanted, list_read ? 0 : named);
  // The destructor calls finish on every return below, so no exit path has to. Being declared
  // after progress, it is destroyed first, while progress still exists.
  struct EndProgress {
    Progress& progress;
    ~EndProgress() { progress.finish(); }
  } end_progress{progress};

  // Reports one file; false when the run ends with it.
  const auto report = [&](const char* name) {
    progress.begin_file(name);
    // The total runs over the whole process, so the difference is this file's share: 5000 before
    // and 7000 after gives 2000.
    const std::uint64_t mapped_before = mapped_bytes_total();
    const int status = json ? json_report_file(name) : report_file(name);
    progress.end_file(mapped_bytes_total() - mapped_before);
    if (status == 0) return true;
    any_failed = true;
    // json and keep_going are captured by reference, so their values at the time of this file
    // count. Going on still leaves any_failed set, which turns the final status into 1.
    return json || keep_going;
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Argument& argument = arguments[i];
    const std::string& name = argument.text;
    // Names from a pattern skip all the option tests and go straight to the report.
    if (!argument.expanded) {
      if (name == "-0") {
        nul_names = true;
        continue;
      }
      if (name == "--progress") continue;
      if (name == "--files-from") {
        // --files-from as the last word has no list to read. Pending output is flushed first so
        // that it comes before the usage line.
        if (i + 1 == arguments.size()) {
          out_flush();
          std::fputs(usage_text, stderr);
          return 255;
        }
        // The names of the list stand here, each one a file.
        const std::string& list_name = arguments[++i].text;
        FileList list;
        list.before_read = out_flush;
        std::string listed;
        // nul_names is read here, so a -0 that stands after this list affects only later ones.
        if (list.open(list_name.c_str(), nul_names)) {
          while (list.next(listed)) {
            if (!report(listed.c_str())) return 255;
          }
        }
        // One test covers both a list that would not open and a read that stopped early. Either
        // ends the run with 255, even under -k or --json.
        if (list.error() != 0) {
          program_text::report_file_error("modsurvey", list_name, platform::error_text(list.error()));
          return 255;
        }
        continue;
      }
      if (name == "-r") {
        show_relocations = 1;
        continue;
      }
      if (name == "-a") {
        show_analysis = 1;
        continue;
      }
      if (name == "-k") {
        keep_going = true;
        continue;
      }
      if (name == "--hashes") {
        show_hashes = 1;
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
        // Later words are not handled, but earlier failures still count: a file that failed under
        // -k before --version gives 1.
        return any_failed ? 1 : 0;
      }
    }
    // A word that matches no option also arrives here, so a mistyped "--jsn" is treated as a file
    // name.
    if (!report(name.c_str())) return 255;
  }
  return any_failed ? 1 : 0;
}
