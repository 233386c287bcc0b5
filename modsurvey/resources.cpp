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
// one subdirectory from many parents. A walk therefore keeps the directories
// of its current path: a subdirectory already on the path is not entered again.
// A tree whose subdirectories are shared (not looping) would still grow
// exponentially in the depth of the sharing, so each walk also has a budget of
// entries: every entry of the tree lies between the resource base and the end
// of the view, 8 bytes each, so a tree without shared parts visits at most
// that many entries (the budget allows a few times as many). A depth
// cap keeps the recursion well inside the stack. Running out of either ends
// the walk with the failure text.
#include <cstdint>
#include <vector>

#include "format.h"
#include "locale_names.h"
#include "reports.h"
#include "output.h"
#include "time_text.h"

void report_resource_entry(int indent, const std::uint8_t* resource_base, const std::uint8_t* entry,
                           int top_level);

namespace {

// IMAGE_RESOURCE_DIRECTORY: 16 bytes, then its entries.
constexpr std::size_t directory_size = 16;
constexpr std::uint32_t rd_time_date_stamp = 4;
constexpr std::uint32_t rd_major_version = 8;
constexpr std::uint32_t rd_minor_version = 10;
constexpr std::uint32_t rd_number_of_named_entries = 12;
constexpr std::uint32_t rd_number_of_id_entries = 14;

// IMAGE_RESOURCE_DIRECTORY_ENTRY: 8 bytes.
constexpr std::size_t entry_size = 8;
constexpr std::uint32_t re_name = 0;
constexpr std::uint32_t re_offset_to_data = 4;
constexpr std::uint32_t high_bit = 0x80000000u;

// IMAGE_RESOURCE_DATA_ENTRY: 16 bytes.
constexpr std::size_t data_entry_size = 16;
constexpr std::uint32_t de_offset_to_data = 0;
constexpr std::uint32_t de_size = 4;
constexpr std::uint32_t de_code_page = 8;

constexpr const char* inaccessible = "!! data inaccessible!!";
constexpr const char* loop_text = "!! resource directory loop!!";

// Directories nested deeper than this end the walk: no resource tree of a
// real image has more than a handful of levels.
constexpr std::size_t depth_cap = 2048;

// The state of the one walk in progress, set up by the top-level call.
struct Walk {
  std::vector<const std::uint8_t*> path;  // directories being walked, top level first
  std::uint64_t budget = 0;               // work units left
  bool stopped = false;                   // the budget or the depth cap ran out
};
Walk walk;

// Takes `units` of work from the budget; false when it does not suffice.
bool charge(std::uint64_t units) {
  if (walk.budget < units) {
    walk.budget = 0;
    return false;
  }
  walk.budget -= units;
  return true;
}

void write_blanks(int count) {
  static constexpr char blanks[] = "                                                                ";
  while (count > 0) {
    const int n = count < 64 ? count : 64;
    out_write(blanks, static_cast<std::size_t>(n));
    count -= n;
  }
}

// An entry's line replaced by the failure text.
void entry_failure(int indent) {
  write_blanks(indent);
  out_line(inaccessible);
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
void write_utf16_name(const std::uint8_t* units, std::uint16_t count, std::size_t limit) {
  char chunk[256];
  std::size_t used = 0;
  std::size_t written = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint16_t unit = load_u16(units + 2 * static_cast<std::size_t>(i));
    if (unit == 0) break;
    char bytes[3];
    std::size_t n;
    if (unit < 0x80) {
      bytes[0] = static_cast<char>(unit);
      n = 1;
    } else if (unit < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (unit >> 6));
      bytes[1] = static_cast<char>(0x80 | (unit & 0x3F));
      n = 2;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      bytes[0] = '?';
      n = 1;
    } else {
      bytes[0] = static_cast<char>(0xE0 | (unit >> 12));
      bytes[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (unit & 0x3F));
      n = 3;
    }
    if (written + n > limit) break;
    if (used + n > sizeof chunk) {
      out_file_text(chunk, used);
      used = 0;
    }
    for (std::size_t k = 0; k < n; ++k) chunk[used++] = bytes[k];
    written += n;
  }
  out_file_text(chunk, used);
}

// The language and country texts of a leaf's language id.
void write_leaf(std::uint16_t language_id, const std::uint8_t* data_entry) {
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
  // "%s (%s), %d bytes from %#x, codepage 0x%04x\n", by hand (format.h): a
  // large tree has thousands of leaves.
  out_text(language);
  out_text(" (");
  out_text(country);
  char line[64];
  char* p = fmt::put_text(line, "), ", 3);
  p = fmt::put_signed(p, static_cast<std::int32_t>(load_u32(data_entry + de_size)));
  p = fmt::put_text(p, " bytes from ", 12);
  p = fmt::put_hex_alternate(p, load_u32(data_entry + de_offset_to_data));
  p = fmt::put_text(p, ", codepage 0x", 13);
  p = fmt::put_hex_zero(p, load_u32(data_entry + de_code_page), 4);
  *p++ = '\n';
  out_write(line, static_cast<std::size_t>(p - line));
}

bool on_path(const std::uint8_t* directory) {
  for (const std::uint8_t* p : walk.path) {
    if (p == directory) return true;
  }
  return false;
}

}  // namespace

void report_resource_directory(int indent, const std::uint8_t* resource_base, const std::uint8_t* directory,
                               int top_level) {
  if (top_level) {
    // A new walk. All of the tree lies between the base and the end of the
    // view: a tree without shared parts has no more entries than fit there.
    // Damaged trees often overlap themselves, so each place may be visited a
    // few times over before the walk is taken for a blow-up.
    walk.path.clear();
    walk.budget = 256 + 4 * (static_cast<std::uint64_t>(readable_bytes(resource_base)) / entry_size);
    walk.stopped = false;
  }
  if (!is_readable(directory, directory_size)) {
    out_line(inaccessible);
    if (top_level) walk.path.clear();
    return;
  }
  // "version: %d.%d, created (GMT): %s".
  char line[64];
  char* p = fmt::put_text(line, "version: ", 9);
  p = fmt::put_unsigned(p, load_u16(directory + rd_major_version));
  *p++ = '.';
  p = fmt::put_unsigned(p, load_u16(directory + rd_minor_version));
  p = fmt::put_text(p, ", created (GMT): ", 17);
  out_write(line, static_cast<std::size_t>(p - line));
  out_text(time_text(load_u32(directory + rd_time_date_stamp)).text);

  walk.path.push_back(directory);
  const std::uint32_t count = static_cast<std::uint32_t>(load_u16(directory + rd_number_of_named_entries)) +
                              load_u16(directory + rd_number_of_id_entries);
  for (std::uint32_t i = 0; i < count && !walk.stopped; ++i) {
    const std::uint8_t* entry = advance(directory, directory_size + entry_size * static_cast<std::int64_t>(i));
    if (!is_readable(entry, entry_size)) {
      entry_failure(indent);
      break;
    }
    if (!charge(1)) {
      entry_failure(indent);
      walk.stopped = true;
      break;
    }
    report_resource_entry(indent, resource_base, entry, top_level);
  }
  walk.path.pop_back();
}

void report_resource_entry(int indent, const std::uint8_t* resource_base, const std::uint8_t* entry,
                           int top_level) {
  const std::uint32_t name = load_u32(entry + re_name);
  const std::uint32_t offset = load_u32(entry + re_offset_to_data);
  const bool named = (name & high_bit) != 0;
  const bool subdirectory = (offset & high_bit) != 0;

  // Everything the label and the leaf text need is checked before the line begins.
  const std::uint8_t* name_string = nullptr;
  std::uint16_t name_length = 0;
  if (named) {
    name_string = advance(resource_base, name & ~high_bit);
    if (!read_u16(name_string, name_length) ||
        !is_readable(name_string, 2 + 2 * static_cast<std::size_t>(name_length))) {
      return entry_failure(indent);
    }
  }
  const std::uint8_t* target = advance(resource_base, offset & ~high_bit);
  if (!subdirectory && !is_readable(target, data_entry_size)) return entry_failure(indent);

  write_blanks(indent);
  if (named) {
    out_text("name: \"");
    write_utf16_name(name_string + 2, name_length, name_length);
    out_char('"');
  } else if (top_level) {
    const std::uint16_t type = static_cast<std::uint16_t>(name);
    if (const char* type_name = resource_type_name(type)) {
      out_text(type_name);
    } else {
      char text[32];
      char* p = fmt::put_text(text, "unknown resource type ", 22);
      p = fmt::put_hex_alternate(p, type, 4);  // "%#4x"
      out_write(text, static_cast<std::size_t>(p - text));
    }
  } else {
    char text[16];
    char* p = fmt::put_text(text, "id: ", 4);
    p = fmt::put_hex_alternate(p, name & 0xFFFF);  // "%#x"
    out_write(text, static_cast<std::size_t>(p - text));
  }
  out_text(", ");

  if (subdirectory) {
    if (on_path(target)) {
      out_line(loop_text);
    } else if (walk.path.size() >= depth_cap) {
      out_line(inaccessible);
      walk.stopped = true;
    } else {
      report_resource_directory(indent + 4, resource_base, target, 0);
    }
    return;
  }
  write_leaf(static_cast<std::uint16_t>(name), target);
}
