// SPDX-License-Identifier: MIT
// dllneeds: lists, for each image file named on the command line, the modules
// that it imports from and under each module the functions that it imports,
// by hint and name or by ordinal. "-d" switches to verbose mode, which also
// shows how the headers were walked to the import directory; "-q" switches
// back; "-k" keeps going after a file that fails; "-a" adds the delay-loaded
// imports after the others. Options take effect for the
// file names that follow them. The listing itself is in listing.cpp.
#include "dllneeds.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "file_list.h"
#include "getopts.h"
#include "image_view.h"
#include "listing.h"
#include "output.h"
#include "platform.h"
#include "program_text.h"
#include "progress.h"
#include "resolver.h"

namespace {

constexpr char usage_text[] = "usage: dllneeds {[-d|-q|-?|file}\n";

constexpr char help_text[] =
    "usage: dllneeds [-d] [-q] [-k] [-a] [--json] [--] file ...\n"
    "       dllneeds [-d] [-q] [-k] [-a] [--json] [-0] [--progress] --files-from LIST [file ...]\n"
    "List the modules and functions that each Windows executable image named,\n"
    "32-bit (PE32) or 64-bit (PE32+), imports.\n"
    "\n"
    "  -d         verbose mode for the files named after it: how the headers\n"
    "             were walked to the import directory\n"
    "  -q         quiet mode for the files named after it (the default)\n"
    "  -k         keep going: a file that cannot be listed does not end the run\n"
    "  -a         also list the delay-loaded modules and their functions, after\n"
    "             the others, each marked \"(delay-load)\" after its name\n"
    "  -R         resolve the files named after it: the closure of the modules\n"
    "             that each needs, found on its search path, as a tree\n"
    "  -L DIR     search DIR too for -R, after the file's own folder (repeatable;\n"
    "             the folders are searched in the order given)\n"
    "  --json     write the files named after it as JSON Lines, one object a file\n"
    "             (every file gets its object, and the run goes on); the objects\n"
    "             list the delay-loaded modules always\n"
    "  --files-from LIST\n"
    "             list the files named in LIST here, one name a line (\"-\":\n"
    "             standard input); the names are files, never options\n"
    "  -0         the names of the lists after it end at NUL bytes (find -print0)\n"
    "  --progress on standard error, when it is a terminal, a line that shows how\n"
    "             far the run is\n"
    "  --         every later word is a file name\n"
    "  -?         write the usage line to standard error and stop (status 255)\n"
    "  --help     show this help and stop\n"
    "  --version  show the version and the licence and stop\n"
    "\n"
    "Words are handled from left to right; option letters may be grouped (-dk).\n"
    "Exit status: 0 when every file was listed; 1 when one could not be under -k\n"
    "or --json (the run went on); 255 when one could not be otherwise, or after\n"
    "-? or an unknown option. With -R: 0 when every closure is complete, 1 when\n"
    "a module or a function is missing, 255 when a file cannot be read.\n";

// On Windows the command interpreter hands wildcard words to the program as
// they stand, so each word that holds '*' or '?' (but "-?", and the name of
// a list after --files-from) is replaced by the names that the platform's
// directory search finds for it, or kept when it finds nothing, as modsurvey
// does. A POSIX shell has expanded them already: there every word is taken
// as it stands.
#ifdef _WIN32
constexpr bool expand_wildcards = true;
#else
constexpr bool expand_wildcards = false;
#endif

struct Words {
  std::vector<std::string> text;
  std::vector<bool> found;  // a name found by the search: a file, whatever it looks like
  std::vector<char*> argv;
};

Words expand_words(int argc, char* argv[]) {
  Words words;
  for (int i = 0; i < argc; ++i) {
    const std::string word = argv[i];
    std::vector<std::string> names;
    const bool names_list = i > 1 && std::strcmp(argv[i - 1], "--files-from") == 0;
    if (i > 0 && !names_list && word != "-?" && word.find_first_of("*?") != std::string::npos &&
        platform::find_files(word, names)) {
      for (std::string& name : names) {
        words.text.push_back(std::move(name));
        words.found.push_back(true);
      }
    } else {
      words.text.push_back(word);
      words.found.push_back(false);
    }
  }
  for (std::string& word : words.text) words.argv.push_back(word.data());
  words.argv.push_back(nullptr);
  return words;
}

}  // namespace

int dllneeds_main(int argc, char* argv[]) {
  Words words;
  if (expand_wildcards) {
    try {
      words = expand_words(argc, argv);
    } catch (const std::bad_alloc&) {
      std::fputs("Not enough memory\r\n", stderr);
      return 1;
    }
    argc = static_cast<int>(words.text.size());
    argv = words.argv.data();
  }
  // The next word is a name that the search found: a file, never options.
  const auto found_next = [&] {
    return expand_wildcards && (cluster_next == nullptr || *cluster_next == '\0') && arg_index + 1 < argc &&
           words.found[static_cast<std::size_t>(arg_index + 1)];
  };

  bool keep_going = false;  // "-k": a failed file does not end the run
  bool json = false;        // "--json": one JSON object per file, and the run goes on
  bool nul_names = false;   // "-0": the names of a list end at NUL bytes
  bool any_failed = false;
  bool closure = false;                  // "-R": the closure of each file named after it
  std::vector<std::string> search_dirs;  // "-L DIR", in the order given
  int closure_status = 0;
  Resolver resolver;

  // --progress takes effect wherever it stands (before any "--"); the number
  // of files is known when no list is read.
  bool progress_wanted = false, list_read = false;
  std::uint64_t named = 0;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "--") == 0) {
      named += static_cast<std::uint64_t>(argc - i - 1);
      break;
    }
    if (std::strcmp(word, "--progress") == 0) progress_wanted = true;
    if (std::strcmp(word, "-L") == 0) {
      ++i;  // a search folder, not a file
    } else if (std::strcmp(word, "--files-from") == 0) {
      list_read = true;
      ++i;
    } else if (word[0] != '-' || word[1] == '\0') {
      ++named;
    }
  }
  Progress progress;
  progress.start(progress_wanted, list_read ? 0 : named);
  struct EndProgress {
    Progress& progress;
    ~EndProgress() { progress.finish(); }
  } end_progress{progress};

  // Lists (or with -R resolves) one file; false when the run ends with it.
  const auto list_file = [&](const char* name) {
    progress.begin_file(name);
    const std::uint64_t mapped_before = mapped_bytes_total();
    if (closure) {
      closure_status = std::max(closure_status, process_closure(resolver, name, search_dirs, json));
      progress.end_file(mapped_bytes_total() - mapped_before);
      return true;
    }
    const int result = json ? json_process_file(name) : process_file(name);
    progress.end_file(mapped_bytes_total() - mapped_before);
    if (result == 0) return true;
    any_failed = true;
    if (json || keep_going) return true;
    out_line("no happy - aborting");
    return false;
  };

  for (;;) {
    if (found_next()) {
      ++arg_index;
      if (!list_file(argv[arg_index])) return 255;
      continue;
    }
    switch (next_option(argc, argv, "dqkaRL:0")) {
      case 'R':
        closure = true;
        break;
      case 'L':
        search_dirs.emplace_back(option_arg);
        break;
      case 'd':
        verbose = 1;
        break;
      case 'q':
        verbose = 0;
        break;
      case 'k':
        keep_going = true;
        break;
      case 'a':
        all_imports = 1;
        break;
      case '0':
        nul_names = true;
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
        if (!options_ended && std::strcmp(argv[arg_index], "--progress") == 0) break;
        // "--files-from LIST": the names of the list stand here, each one a file.
        if (!options_ended && std::strcmp(argv[arg_index], "--files-from") == 0) {
          if (arg_index + 1 >= argc) {
            out_flush();
            std::fputs(usage_text, stderr);
            return 255;
          }
          const char* list_name = argv[++arg_index];
          FileList list;
          list.before_read = out_flush;
          std::string listed;
          if (list.open(list_name, nul_names)) {
            while (list.next(listed)) {
              if (!list_file(listed.c_str())) return 255;
            }
          }
          if (list.error() != 0) {
            program_text::report_file_error("dllneeds", list_name, platform::error_text(list.error()));
            return 255;
          }
          break;
        }
        if (!list_file(option_arg)) return 255;
        break;
      case -1:
        return any_failed ? std::max(1, closure_status) : closure_status;
      default:
        out_flush();
        std::fputs(usage_text, stderr);
        return 255;
    }
  }
}
