// SPDX-License-Identifier: MIT
// The resource tree report: every directory of the tree with its version and
// creation time, every entry with its label, and every leaf with its language,
// country, size, data address and code page, depth first.
//
// Offsets inside the tree are counted from the resource base, the position of
// the top-level directory. Only the 16 bytes of a directory are probed before
// the header is printed; entry records (8 bytes), name strings (2 + 2 x Length
// bytes) and data entries (16 bytes) are checked whole before they are used,
// and one that lies outside the view takes the place of that entry's line.
//
// The offsets of a damaged tree can lead anywhere, also back up the tree or to
// one subdirectory from many parents. The walk keeps the directories of its
// current path: a subdirectory already on the path is not entered again, and
// its entry says so. A tree whose subdirectories are shared (not looping) is
// walked in full every time it is reached, as the format defines it; what
// bounds that is the budget of the file's whole report (output.h), since
// every step of the walk writes a line. The walk keeps its path in a stack of
// its own, not in the call stack, so no depth of a tree can exhaust the stack.
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "bytes.h"
#include "line.h"
#include "locale_names.h"
#include "reports.h"
#include "output.h"
#include "time_text.h"

namespace {

// A directory (IMAGE_RESOURCE_DIRECTORY) is followed by its entries
// (IMAGE_RESOURCE_DIRECTORY_ENTRY). In an entry, bit 31 of Name marks a name
// string and bit 31 of OffsetToData a subdirectory.
constexpr std::size_t directory_size = sizeof(IMAGE_RESOURCE_DIRECTORY);
constexpr std::size_t entry_size = sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY);
constexpr std::size_t data_entry_size = sizeof(IMAGE_RESOURCE_DATA_ENTRY);
constexpr std::uint32_t high_bit = 0x80000000u;

constexpr const char* inaccessible = "!! data inaccessible!!";
constexpr const char* loop_text = "!! resource directory loop!!";

// Indentation: deep trees indent by thousands of blanks, written in pieces
// that fit the room a line has at a time.
void put_indent(Line& line, int indent) {
  constexpr int piece = 128;
  for (; indent > piece; indent -= piece) line.blanks(piece);
  if (indent > 0) line.blanks(static_cast<std::size_t>(indent));
}

// An entry's line replaced by the failure text.
void entry_failure(int indent) {
  Line line;
  put_indent(line, indent);
  line.put(inaccessible, std::strlen(inaccessible)).end();
}

const char* resource_type_name(std::uint16_t id) {
  switch (id) {
    case 1: return "cursor";
    case 2: return "bitmap";
    case 3: return "icon";
    case 4: return "menu";
    case 5: return "dialog";
    case 6: return "string";
    case 7: return "fontdir";
    case 8: return "font";
    case 9: return "accelerators";
    case 10: return "RCdata";
    case 11: return "message table";
    case 12: return "group cursor";
    case 14: return "group icon";
    case 16: return "version info";
    default: return nullptr;
  }
}

// Writes UTF-16 code units as UTF-8, each unit by itself (a surrogate, no
// character on its own, becomes '?'), at most `limit` bytes, stopping at a unit
// of 0 or before a character whose bytes would pass the limit.
void write_utf16_name(Line& line, const std::uint8_t* units, std::uint16_t count, std::size_t limit) {
  char chunk[256];
  std::size_t used = 0;
  std::size_t written = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint16_t unit = load_u16(units + 2 * static_cast<std::size_t>(i));
    if (unit == 0) break;
    char bytes[4];
    const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    const std::size_t n = surrogate ? (bytes[0] = '?', 1) : bytes::put_utf8(bytes, unit);
    if (written + n > limit) break;
    if (used + n > sizeof chunk) {
      line.file_text(chunk, used);
      used = 0;
    }
    for (std::size_t k = 0; k < n; ++k) chunk[used++] = bytes[k];
    written += n;
  }
  line.file_text(chunk, used);
}

// The language and country texts of a leaf's language id.
void write_leaf(Line& line, std::uint16_t language_id, const std::uint8_t* data_entry) {
  const char* language;
  const char* country;
  if ((language_id & 0x3FF) != 0) {
    language = english_language_name(language_id);
    if (!language) language = "???";
    country = english_country_name(language_id);
    if (!country) country = "???";
  } else {
    static constexpr const char* defaults[] = {"neutral", "user default", "system default"};
    const unsigned sublanguage = language_id >> 10;
    language = "neutral";
    country = sublanguage < 3 ? defaults[sublanguage] : "unknown default";
  }
  // "%s (%s), %d bytes from %#x, codepage 0x%04x\n": a large tree has
  // thousands of leaves.
  using E = IMAGE_RESOURCE_DATA_ENTRY;
  line.put(language, std::strlen(language))
      .put(" (")
      .put(country, std::strlen(country))
      .put("), ")
      .sdec(static_cast<std::int32_t>(load_field(data_entry, &E::Size)))
      .put(" bytes from ")
      .hex_alternate(load_field(data_entry, &E::OffsetToData))
      .put(", codepage 0x")
      .hex_zero(load_field(data_entry, &E::CodePage), 4)
      .end();
}

// A directory being walked: where it is, which entry comes next, and the
// indentation of its entries.
struct Frame {
  const std::uint8_t* directory;
  std::uint32_t next;
  std::uint32_t count;
  int indent;
  bool top_level;
};

// The directories of the current path, top level first. Membership is asked
// for every subdirectory entry: the first levels, all that real trees have,
// are compared one by one, and the deeper ones are kept in a hash set as well,
// so that a chain thousands of levels deep costs no more per entry.
class Path {
 public:
  bool holds(const std::uint8_t* directory) const {
    const std::size_t shallow = frames_.size() < shallow_levels ? frames_.size() : shallow_levels;
    for (std::size_t i = 0; i < shallow; ++i) {
      if (frames_[i].directory == directory) return true;
    }
    return frames_.size() > shallow_levels && deep_.count(directory) != 0;
  }
  void push(const Frame& frame) {
    if (frames_.size() >= shallow_levels) deep_.insert(frame.directory);
    frames_.push_back(frame);
  }
  void pop() {
    if (frames_.size() > shallow_levels) deep_.erase(frames_.back().directory);
    frames_.pop_back();
  }
  bool empty() const { return frames_.empty(); }
  Frame& top() { return frames_.back(); }

 private:
  static constexpr std::size_t shallow_levels = 32;
  std::vector<Frame> frames_;
  std::unordered_set<const std::uint8_t*> deep_;
};

// Probes a directory and writes its header text, which ends the line; false
// (after the failure text) when it is not in the view.
bool open_directory(const std::uint8_t* directory) {
  if (!is_readable(directory, directory_size)) {
    out_line(inaccessible);
    return false;
  }
  // "version: %d.%d, created (GMT): %s", the time text ending the line.
  using D = IMAGE_RESOURCE_DIRECTORY;
  const TimeText created = time_text(load_field(directory, &D::TimeDateStamp));
  Line()
      .put("version: ")
      .dec(load_field(directory, &D::MajorVersion))
      .put('.')
      .dec(load_field(directory, &D::MinorVersion))
      .put(", created (GMT): ")
      .put(created.text, sizeof created.text - 1)
      .done();
  return true;
}

std::uint32_t entry_count(const std::uint8_t* directory) {
  return static_cast<std::uint32_t>(load_field(directory, &IMAGE_RESOURCE_DIRECTORY::NumberOfNamedEntries)) +
         load_field(directory, &IMAGE_RESOURCE_DIRECTORY::NumberOfIdEntries);
}

// Writes one entry's label and ", ", then its leaf text. Returns the position
// of its subdirectory when it has one (the caller goes on there), else null.
const std::uint8_t* report_entry(const Frame& frame, const std::uint8_t* resource_base, const std::uint8_t* entry) {
  const int indent = frame.indent;
  const std::uint32_t name = load_field(entry, &IMAGE_RESOURCE_DIRECTORY_ENTRY::Name);
  const std::uint32_t offset = load_field(entry, &IMAGE_RESOURCE_DIRECTORY_ENTRY::OffsetToData);
  const bool named = (name & high_bit) != 0;
  const bool subdirectory = (offset & high_bit) != 0;

  // Everything the label and the leaf text need is checked before the line begins.
  const std::uint8_t* name_string = nullptr;
  std::uint16_t name_length = 0;
  if (named) {
    name_string = advance(resource_base, name & ~high_bit);
    if (!read_u16(name_string, name_length) ||
        !is_readable(name_string, 2 + 2 * static_cast<std::size_t>(name_length))) {
      entry_failure(indent);
      return nullptr;
    }
  }
  const std::uint8_t* target = advance(resource_base, offset & ~high_bit);
  if (!subdirectory && !is_readable(target, data_entry_size)) {
    entry_failure(indent);
    return nullptr;
  }

  Line line;
  put_indent(line, indent);
  if (named) {
    line.put("name: \"");
    write_utf16_name(line, name_string + 2, name_length, name_length);
    line.put('"');
  } else if (frame.top_level) {
    const std::uint16_t type = static_cast<std::uint16_t>(name);
    if (const char* type_name = resource_type_name(type)) {
      line.put(type_name, std::strlen(type_name));
    } else {
      line.put("unknown resource type ").hex_alternate(type, 4);  // "%#4x"
    }
  } else {
    line.put("id: ").hex_alternate(name & 0xFFFF);  // "%#x"
  }
  line.put(", ");

  if (subdirectory) {
    line.done();  // the subdirectory's header goes on with this line
    return target;
  }
  write_leaf(line, static_cast<std::uint16_t>(name), target);
  return nullptr;
}

}  // namespace

void report_resource_directory(int indent, const std::uint8_t* resource_base, const std::uint8_t* directory,
                               int top_level) {
  if (!open_directory(directory)) return;
  Path path;
  path.push(Frame{directory, 0, entry_count(directory), indent, top_level != 0});
  while (!path.empty()) {
    Frame& frame = path.top();
    if (frame.next == frame.count) {
      path.pop();
      continue;
    }
    const std::uint8_t* entry =
        advance(frame.directory, directory_size + entry_size * static_cast<std::int64_t>(frame.next));
    ++frame.next;
    if (!is_readable(entry, entry_size)) {
      // An entry record outside the view ends its directory.
      entry_failure(frame.indent);
      path.pop();
      continue;
    }
    const Frame parent = frame;  // `frame` does not outlive a push
    const std::uint8_t* subdirectory = report_entry(parent, resource_base, entry);
    if (subdirectory == nullptr) continue;
    if (path.holds(subdirectory)) {
      out_line(loop_text);
    } else if (open_directory(subdirectory)) {
      path.push(Frame{subdirectory, 0, entry_count(subdirectory), parent.indent + 4, false});
    }
  }
}
