// SPDX-License-Identifier: MIT
// The reader of name lists (--files-from) and the progress line.
//
// The input is written to a file and read back as a list, with newlines and
// with NUL bytes as separators. Properties: the names read are exactly the
// non-empty pieces between separators, in their order (a piece longer than
// the limit cut to it), and none holds a separator. The progress line made
// from each name fits its width and holds no control character.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"

#include "file_list.h"
#include "progress.h"

namespace {

std::vector<std::string> pieces(const std::uint8_t* data, std::size_t size, char separator) {
  std::vector<std::string> found;
  std::string piece;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || static_cast<char>(data[i]) == separator) {
      if (!piece.empty()) found.push_back(piece.substr(0, FileList::name_limit));
      piece.clear();
    } else {
      piece += static_cast<char>(data[i]);
    }
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::scratch_directory("file-list") + "/names.list";
  if (!fuzz::write_file(path, data, size)) return 0;
  for (const bool nul : {false, true}) {
    const char separator = nul ? '\0' : '\n';
    const std::vector<std::string> expected = pieces(data, size, separator);
    FileList list;
    if (!list.open(path.c_str(), nul)) fuzz::broken("the list cannot be opened");
    std::vector<std::string> names;
    std::string name;
    while (list.next(name)) names.push_back(name);
    if (list.error() != 0) fuzz::broken("reading the list failed");
    if (names != expected) fuzz::broken("the names read are not the pieces between separators");
    for (const std::string& n : names) {
      const std::string line = Progress::line(names.size(), 0, size, 1.5, n.c_str(), 79);
      if (line.size() > 79) fuzz::broken("the progress line is wider than asked");
      for (const char c : line) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) fuzz::broken("a control character in the progress line");
      }
    }
  }
  return 0;
}
