// SPDX-License-Identifier: MIT
// modsurvey's command line: the argument list built from words taken from
// the input (one word a line), with wildcard expansion in a scratch directory
// of known names, and then the whole program run on those words.
//
// Properties: a word without '*' or '?', the word "-?" and the word after
// "--files-from" stay as they stand; a word with them becomes the names that it matches, in byte order,
// each marked as a file name, or stays when nothing matches; and the wildcard
// matcher agrees with fnmatch on patterns that fnmatch reads the same way (no
// '[', no '\\').
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"

#include "command_line.h"
#include "output.h"
#include "platform.h"
#include "reports.h"

namespace {

// The names in the scratch directory, hidden ones and directories included.
const std::vector<std::string> scratch_names = {
    "a.dll", "b.dll", "B.DLL", "image.exe", ".hidden.dll", "x?y", "star*name", "aaaaaaaaaaaaaaaaaaab",
    "empty.dll", "tiny.exe", "sub", "sub.d",
};

// A word may not lead out of the scratch directory.
bool stays_inside(const std::string& word) {
  return !word.empty() && word[0] != '/' && word.find("..") == std::string::npos;
}

void check_matcher(const std::string& pattern) {
  if (pattern.find_first_of("[\\") != std::string::npos || pattern.find('\0') != std::string::npos) return;
  const std::size_t slash = pattern.rfind('/');
  const std::string name_pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  for (const std::string& name : scratch_names) {
    const bool ours = platform::wildcard_match(name_pattern.c_str(), name.c_str());
    const bool reference = ::fnmatch(name_pattern.c_str(), name.c_str(), FNM_NOESCAPE) == 0;
    if (ours != reference) fuzz::broken("the wildcard matcher and fnmatch disagree");
  }
}

// What a wildcard word must become, found by listing its directory here:
// the word itself when its directory cannot be listed or no entry matches;
// otherwise the matching entries (by the matcher that check_matcher holds
// against fnmatch) that are regular files (links followed) and not hidden, in
// byte order, each with the word's directory part (possibly none at all).
std::vector<std::string> expansion(const std::string& word, bool& found) {
  found = false;
  const std::size_t slash = word.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
  const std::string name_pattern = slash == std::string::npos ? word : word.substr(slash + 1);
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return {word};
  bool any = false;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (!platform::wildcard_match(name_pattern.c_str(), entry->d_name)) continue;
    any = true;
    struct stat st;
    const bool regular = ::stat((directory + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (entry->d_name[0] != '.' && regular) names.push_back(directory + entry->d_name);
  }
  ::closedir(dir);
  if (!any) return {word};
  found = true;
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

namespace {

// The scratch directory and the directory to return to: the words are read
// relative to the scratch directory, but libFuzzer's own files are relative to
// where it started.
std::string scratch;
int home = -1;

struct InScratch {
  InScratch() {
    if (::chdir(scratch.c_str()) != 0) fuzz::broken("cannot enter the scratch directory");
  }
  ~InScratch() {
    if (::fchdir(home) != 0) fuzz::broken("cannot return from the scratch directory");
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  // "--files-from -" reads standard input: an empty list here.
  if (const int null = ::open("/dev/null", O_RDONLY); null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::close(null);
  }
  home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  scratch = fuzz::scratch_directory("args");
  InScratch here;
  static const std::uint8_t tiny[] = {'M', 'Z', 0, 0};
  for (const std::string& name : scratch_names) {
    if (name == "sub" || name == "sub.d") {
      ::mkdir(name.c_str(), 0755);
      fuzz::write_file(name + "/c.dll", tiny, sizeof tiny);
      fuzz::write_file(name + "/d.exe", tiny, sizeof tiny);
    } else if (name == "empty.dll") {
      fuzz::write_file(name, tiny, 0);
    } else {
      fuzz::write_file(name, tiny, sizeof tiny);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InScratch here;
  std::vector<std::string> words{"modsurvey"};
  const char* text = reinterpret_cast<const char*>(data);
  for (std::size_t at = 0; at <= size && words.size() < 33;) {
    const void* newline = std::memchr(text + at, '\n', size - at);
    const std::size_t end = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text) : size;
    std::string word(text + at, end - at);
    if (const std::size_t zero = word.find('\0'); zero != std::string::npos) word.resize(zero);
    if (stays_inside(word) && word.size() <= 256) words.push_back(word);
    at = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  const auto arguments = build_arguments(argc, argv.data());
  std::size_t next = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string& word = words[i];
    // The word after --files-from names a list and is never expanded.
    const bool names_list = i > 1 && words[i - 1] == "--files-from";
    if (word.find_first_of("*?") == std::string::npos || word == "-?" || names_list) {
      if (next >= arguments.size() || arguments[next].text != word || arguments[next].expanded)
        fuzz::broken("a plain word did not stay");
      ++next;
      continue;
    }
    check_matcher(word);
    bool found = false;
    const std::vector<std::string> expected = expansion(word, found);
    std::vector<std::string> got;
    for (std::size_t i = next; i < std::min(arguments.size(), next + expected.size()); ++i) {
      got.push_back(arguments[i].text);
      // A name that was found is a file; a word that found nothing stays as typed.
      if (arguments[i].expanded != found)
        fuzz::broken("an argument is marked wrongly as found or typed");
    }
    if (got != expected) fuzz::broken("a wildcard word did not become what its directory holds");
    next += expected.size();
  }
  if (next != arguments.size()) fuzz::broken("the argument list holds more than the words gave");

  // The program itself on the same words; "-?" only prints the usage text.
  std::vector<char*> run_argv;
  for (char* word : argv)
    if (word == nullptr || std::strcmp(word, "-?") != 0) run_argv.push_back(word);
  show_relocations = 0;
  const int status = modsurvey_main(static_cast<int>(run_argv.size()) - 1, run_argv.data());
  if (status != 0 && status != 1 && status != 255) fuzz::broken("modsurvey ended with an unknown status");
  show_relocations = 0;
  out_flush();
  return 0;
}
