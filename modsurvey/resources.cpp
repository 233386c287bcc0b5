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

#include <string>

#include "bytes.h"
#include "json_report.h"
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
struct LeafLanguage {
  const char* language;
  const char* country;
};
LeafLanguage leaf_language(std::uint16_t language_id) {
  LeafLanguage words;
  if ((language_id & 0x3FF) != 0) {
    words.language = english_language_name(language_id);
    if (!words.language) words.language = "???";
    words.country = english_country_name(language_id);
    if (!words.country) words.country = "???";
  } else {
    static constexpr const char* defaults[] = {"neutral", "user default", "system default"};
    const unsigned sublanguage = language_id >> 10;
    words.language = "neutral";
    words.country = sublanguage < 3 ? defaults[sublanguage] : "unknown default";
  }
  return words;
}

void write_leaf(Line& line, std::uint16_t language_id, const std::uint8_t* data_entry) {
  const LeafLanguage words = leaf_language(language_id);
  const char* language = words.language;
  const char* country = words.country;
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
  std::uint32_t depth = 1;  // of its entries: 1 for the top-level directory's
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
  std::size_t depth() const { return frames_.size(); }
  Frame& top() { return frames_.back(); }

 private:
  static constexpr std::size_t shallow_levels = 32;
  std::vector<Frame> frames_;
  std::unordered_set<const std::uint8_t*> deep_;
};

// Writes the header text of a directory in the view, which ends the line.
void open_directory(const std::uint8_t* directory) {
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
}

std::uint32_t entry_count(const std::uint8_t* directory) {
  return static_cast<std::uint32_t>(load_field(directory, &IMAGE_RESOURCE_DIRECTORY::NumberOfNamedEntries)) +
         load_field(directory, &IMAGE_RESOURCE_DIRECTORY::NumberOfIdEntries);
}

// One entry of a directory, read and checked: everything its label and its
// leaf need lies in the view.
struct ResourceEntry {
  std::uint32_t Name, OffsetToData;
  bool named, subdirectory;
  const std::uint8_t* name_string;  // IMAGE_RESOURCE_DIR_STRING_U: Length, then the units
  std::uint16_t name_length;
  const std::uint8_t* target;       // the subdirectory or the data entry
};

// The tree from `directory`, depth first, with the walk's own stack:
// printer.directory() for each directory that is entered (the top level
// first), printer.entry() for each entry whose record, name and data entry
// are readable, printer.entry_unreadable() in place of one that is not,
// printer.loop() for a subdirectory already on the path and
// printer.directory_unreadable() for one outside the view.
template <class Printer>
void walk_resources(int indent, const std::uint8_t* resource_base, const std::uint8_t* directory, bool top_level,
                    Printer& printer) {
  if (!is_readable(directory, directory_size)) return printer.directory_unreadable();
  printer.directory(directory, 0);
  Path path;
  path.push(Frame{directory, 0, entry_count(directory), indent, top_level});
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
      printer.entry_unreadable(frame);
      path.pop();
      continue;
    }
    const Frame parent = frame;  // `frame` does not outlive a push

    ResourceEntry e{};
    e.Name = load_field(entry, &IMAGE_RESOURCE_DIRECTORY_ENTRY::Name);
    e.OffsetToData = load_field(entry, &IMAGE_RESOURCE_DIRECTORY_ENTRY::OffsetToData);
    e.named = (e.Name & high_bit) != 0;
    e.subdirectory = (e.OffsetToData & high_bit) != 0;
    // Everything the label and the leaf text need is checked before the line begins.
    if (e.named) {
      e.name_string = advance(resource_base, e.Name & ~high_bit);
      if (!read_u16(e.name_string, e.name_length) ||
          !is_readable(e.name_string, 2 + 2 * static_cast<std::size_t>(e.name_length))) {
        printer.entry_unreadable(parent);
        continue;
      }
    }
    e.target = advance(resource_base, e.OffsetToData & ~high_bit);
    if (!e.subdirectory && !is_readable(e.target, data_entry_size)) {
      printer.entry_unreadable(parent);
      continue;
    }
    printer.entry(parent, e, path.depth());
    if (!e.subdirectory) continue;
    if (path.holds(e.target)) {
      printer.loop();
    } else if (is_readable(e.target, directory_size)) {
      printer.directory(e.target, path.depth());
      path.push(Frame{e.target, 0, entry_count(e.target), parent.indent + 4, false, parent.depth + 1});
    } else {
      printer.directory_unreadable();
    }
  }
}

// The text: each directory's header goes on with the line that announced it,
// each entry a line with its label, and a leaf's line its language, size,
// data address and code page.
struct ResourceText {
  void directory(const std::uint8_t* directory, std::size_t) { open_directory(directory); }
  void directory_unreadable() { out_line(inaccessible); }
  void entry_unreadable(const Frame& frame) { entry_failure(frame.indent); }
  void loop() { out_line(loop_text); }

  // The entry's label and ", ", then its leaf text; the line of a
  // subdirectory goes on with that directory's header.
  void entry(const Frame& frame, const ResourceEntry& e, std::size_t) {
    Line line;
    put_indent(line, frame.indent);
    if (e.named) {
      line.put("name: \"");
      write_utf16_name(line, e.name_string + 2, e.name_length, e.name_length);
      line.put('"');
    } else if (frame.top_level) {
      const std::uint16_t type = static_cast<std::uint16_t>(e.Name);
      if (const char* type_name = resource_type_name(type)) {
        line.put(type_name, std::strlen(type_name));
      } else {
        line.put("unknown resource type ").hex_alternate(type, 4);  // "%#4x"
      }
    } else {
      line.put("id: ").hex_alternate(e.Name & 0xFFFF);  // "%#x"
    }
    line.put(", ");
    if (e.subdirectory) {
      line.done();  // the subdirectory's header goes on with this line
      return;
    }
    write_leaf(line, static_cast<std::uint16_t>(e.Name), e.target);
  }
};

// The JSON: the tree as a flat list in the order of the walk, each entry
// with its depth (1 for the entries of the top-level directory), so that no
// depth of a tree nests the JSON deeper.
struct ResourceJson {
  JsonWriter& json;
  std::string name;  // scratch for the UTF-8 of a name

  void directory_fields(const std::uint8_t* directory) {
    using D = IMAGE_RESOURCE_DIRECTORY;
    json.member("Characteristics", load_field(directory, &D::Characteristics));
    json_time_stamp(json, "TimeDateStamp", "time_date_stamp_utc", load_field(directory, &D::TimeDateStamp));
    json.member("MajorVersion", load_field(directory, &D::MajorVersion));
    json.member("MinorVersion", load_field(directory, &D::MinorVersion));
    json.member("NumberOfNamedEntries", load_field(directory, &D::NumberOfNamedEntries));
    json.member("NumberOfIdEntries", load_field(directory, &D::NumberOfIdEntries));
  }
  // The top-level directory opens the list of entries; each subdirectory
  // ends the object of the entry that leads to it.
  void directory(const std::uint8_t* directory, std::size_t depth) {
    json.key("directory").begin_object();
    directory_fields(directory);
    json.end_object();
    if (depth == 0) {
      json.key("entries").begin_array();
    } else {
      json.end_object();
    }
  }
  // A subdirectory (the top level is checked before the walk).
  void directory_unreadable() { json.member_text("directory_error", inaccessible).end_object(); }
  void loop() { json.member_text("directory_error", loop_text).end_object(); }
  void entry_unreadable(const Frame& frame) {
    json.begin_object().member("depth", depth_of(frame)).member_text("error", inaccessible).end_object();
  }

  static std::uint64_t depth_of(const Frame& frame) { return frame.depth; }

  void entry(const Frame& frame, const ResourceEntry& e, std::size_t) {
    json.begin_object().member("depth", depth_of(frame));
    json.member("Name", e.Name).member("OffsetToData", e.OffsetToData);
    if (e.named) {
      name.clear();
      for (std::uint16_t i = 0; i < e.name_length; ++i) {
        const std::uint16_t unit = load_u16(e.name_string + 2 + 2 * static_cast<std::size_t>(i));
        if (unit == 0) break;
        char bytes[4];
        const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        const std::size_t n = surrogate ? (bytes[0] = '?', 1) : bytes::put_utf8(bytes, unit);
        name.append(bytes, n);
      }
      json.file_text_member("name", name.data(), name.size());
    } else {
      json.member("id", e.Name & 0xFFFF);
      if (frame.top_level) {
        json.member_text_or_null("type_name", resource_type_name(static_cast<std::uint16_t>(e.Name)));
      }
    }
    if (e.subdirectory) return;  // the subdirectory's header, the loop or the failure ends the object
    using E = IMAGE_RESOURCE_DATA_ENTRY;
    const std::uint16_t language_id = static_cast<std::uint16_t>(e.Name);
    json.key("data").begin_object();
    json.member("OffsetToData", load_field(e.target, &E::OffsetToData));
    json.member("Size", load_field(e.target, &E::Size));
    json.member("CodePage", load_field(e.target, &E::CodePage));
    json.member("Reserved", load_field(e.target, &E::Reserved));
    const LeafLanguage words = leaf_language(language_id);
    json.member_text("language", words.language).member_text("country", words.country);
    json.end_object();
    json.end_object();
  }
};

}  // namespace

void report_resource_directory(int indent, const std::uint8_t* resource_base, const std::uint8_t* directory,
                               int top_level) {
  ResourceText text;
  walk_resources(indent, resource_base, directory, top_level != 0, text);
}

void json_resources(JsonWriter& json, const std::uint8_t* resource_base) {
  json.key("resources").begin_object();
  ResourceJson printer{json, {}};
  const std::size_t depth = json.depth();
  if (!is_readable(resource_base, directory_size)) {
    json.member_text("error", inaccessible);
  } else {
    walk_resources(0, resource_base, resource_base, true, printer);
    json.close_to(depth);  // the list of entries
  }
  json.end_object();
}
