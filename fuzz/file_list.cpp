// SPDX-License-Identifier: MIT
// The reader of name lists (--files-from) and the progress line.
//
// The input is written to a file and read back as a list, with newlines and
// with NUL bytes as separators. Properties: the names read are exactly the
// non-empty pieces between separators, in their order (a piece longer than
// the limit cut to it), and none holds a separator. The progress line made
// from each name fits its width and is well-formed UTF-8 without a control
// character (C0, DEL or C1).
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

// Whether the text is well-formed UTF-8 (checked by decoding it) without a
// C0 control, DEL or a C1 control.
bool shows_safely(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    std::uint32_t point = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = point << 6 | (next & 0x3F);
    }
    static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[n] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) return false;
    i += n;
  }
  return true;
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
      if (!shows_safely(line)) fuzz::broken("the progress line is not safe UTF-8 for a terminal");
    }
  }
  return 0;
}
