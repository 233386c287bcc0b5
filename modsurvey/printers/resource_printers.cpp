// SPDX-License-Identifier: MIT
// The text and JSON printers of the resource tree.
#include "resource_printers.h"

#include <cstring>
#include <string_view>

#include "json_report.h"
#include "line.h"
#include "locale_names.h"
#include "output.h"
#include "time_text.h"

namespace {

constexpr const char* inaccessible = "!! data inaccessible!!";
constexpr const char* loop_text = "!! resource directory loop!!";
constexpr const char* memory_text = "!! not enough memory to walk the resource tree !!";

}  // namespace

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

void ResourceTextPrinter::directory_unreadable() { out_line(inaccessible); }
void ResourceTextPrinter::loop() { out_line(loop_text); }
void ResourceTextPrinter::out_of_memory() { out_failure(memory_text); }

// An entry's line replaced by the failure text.
void ResourceTextPrinter::entry_unreadable(std::uint32_t, int indent) {
  Line line;
  resource_printing::put_indent(line, indent);
  line.put(inaccessible, std::strlen(inaccessible)).end();
}

// The top-level directory opens the list of entries (at depth_ + 1); an
// entry's object is at depth_ + 2, and a subdirectory ends the object of
// the entry that leads to it.
void ResourceJsonPrinter::directory(const ResourceDirectoryRecord& d) {
  path_size_ = npos;  // the path grows by the entry that leads here
  json_.key("directory").begin_object();
  json_.member("Characteristics", d.Characteristics);
  json_time_stamp(json_, "TimeDateStamp", "time_date_stamp_utc", d.TimeDateStamp);
  json_.member("MajorVersion", d.MajorVersion);
  json_.member("MinorVersion", d.MinorVersion);
  json_.member("NumberOfNamedEntries", d.NumberOfNamedEntries);
  json_.member("NumberOfIdEntries", d.NumberOfIdEntries);
  json_.end_object();
  if (d.depth == 0) {
    json_.key("entries").begin_array();
  } else {
    json_.end_object();
  }
}

namespace {

template <std::size_t N>
char* put(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

char* put_hex(char* out, std::string_view bytes) {
  for (const char b : bytes) {
    const unsigned char c = static_cast<unsigned char>(b);
    *out++ = "0123456789abcdef"[c >> 4];
    *out++ = "0123456789abcdef"[c & 0xF];
  }
  return out;
}

// A label's name is written into a run when it has at most this many bytes
// (a run holds a leaf's label twice and the labels above it).
constexpr std::size_t run_name_limit = 1024;

// The most put_label_members() writes: for a name, its text (6 bytes a byte
// at most, and 3 more) and the hexadecimal member after it; for an id, its
// digits and the type's name.
std::size_t label_room(const ResourceLabel& label) { return label.named ? 8 * label.name.size() + 48 : 64; }

// The members of a label's object as JsonWriter writes them:
// "NameString" (and "NameString_hex" when the name is not well-formed
// UTF-8), or "id" and, for a type, "type_name".
char* put_label_members(char* out, const ResourceLabel& label, bool top_level) {
  if (label.named) {
    out = put(out, "\"NameString\":\"");
    bool well_formed;
    out = JsonWriter::put_text_body(out, label.name.data(), label.name.size(), well_formed);
    *out++ = '"';
    if (!well_formed) {
      out = put(out, ",\"NameString_hex\":\"");
      out = put_hex(out, label.name);
      *out++ = '"';
    }
    return out;
  }
  out = put(out, "\"id\":");
  out = json_detail::put_decimal(out, label.id());
  if (top_level) {
    // The types' names are plain ASCII: they need no escapes.
    if (const char* type_name = resource_type_name(label.id())) {
      out = put(out, ",\"type_name\":\"");
      const std::size_t n = std::strlen(type_name);
      std::memcpy(out, type_name, n);
      out += n;
      *out++ = '"';
    } else {
      out = put(out, ",\"type_name\":null");
    }
  }
  return out;
}

}  // namespace

void ResourceJsonPrinter::path_prefix(const ResourceEntryRecord& e) {
  const ResourcePath& path = *e.path;
  path_size_ = path.size();
  std::size_t room = 16;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const ResourceLabel label = path[i];
    if (label.named && label.name.size() > run_name_limit) {
      path_fits_ = false;
      return;
    }
    room += label_room(label) + 3;
  }
  path_fits_ = true;
  path_.resize(room);
  char* const start = path_.data();
  char* out = put(start, ",\"path\":[");
  for (std::size_t i = 0; i < path.size(); ++i) {
    *out++ = '{';
    out = put_label_members(out, path[i], e.path_from_top_level && i == 0);
    *out++ = '}';
    *out++ = ',';
  }
  path_.resize(static_cast<std::size_t>(out - start));
}

std::string_view ResourceJsonPrinter::language_members(std::uint16_t language_id) {
  // The key of an id is the id + 1, so that 0 marks an empty slot.
  const std::uint32_t key = language_id + 1u;
  LanguageSet& set = languages_[(key * 0x9E3779B1u) >> 28];
  for (std::size_t way = 0; way < language_ways; ++way) {
    if (set.keys[way] == key) return {set.slots[way].text, set.slots[way].length};
  }
  LanguageSlot& slot = set.slots[set.next];
  const resource_printing::LeafLanguage words = resource_printing::leaf_language(language_id);
  const std::size_t language = std::strlen(words.language);
  const std::size_t country = std::strlen(words.country);
  // Each text takes at most 6 bytes a byte and 3 more.
  const std::size_t room = 6 * (language + country) + 32;
  char* start = slot.text;
  if (room > language_room) {
    long_language_.resize(room);
    start = long_language_.data();
  }
  bool well_formed;
  char* out = put(start, "\"language\":\"");
  out = JsonWriter::put_text_body(out, words.language, language, well_formed);
  out = put(out, "\",\"country\":\"");
  out = JsonWriter::put_text_body(out, words.country, country, well_formed);
  *out++ = '"';
  const std::size_t length = static_cast<std::size_t>(out - start);
  if (start == slot.text) {
    set.keys[set.next] = key;
    slot.length = static_cast<std::uint32_t>(length);
    set.next = (set.next + 1) % language_ways;
  }
  return {start, length};
}

bool ResourceJsonPrinter::leaf_run(const ResourceEntryRecord& e) {
  const bool with_path = e.depth <= 3;
  if (with_path) {
    if (path_size_ != e.path->size()) path_prefix(e);
    if (!path_fits_) return false;
  }
  if (e.label.named && e.label.name.size() > run_name_limit) return false;
  const std::string_view language = language_members(e.label.id());
  // The numbers' members with their keys, the label twice, the path above
  // it and the language's texts.
  const std::size_t need = 256 + 2 * label_room(e.label) + (with_path ? path_.size() : 0) + language.size();
  if (need > JsonWriter::elements_limit) return false;
  bool comma;
  char* out = json_.elements_room(need, comma);
  if (comma) *out++ = ',';
  out = put(out, "{\"depth\":");
  out = json_detail::put_decimal(out, e.depth);
  out = put(out, ",\"Name\":");
  out = json_detail::put_decimal(out, e.label.Name);
  out = put(out, ",\"OffsetToData\":");
  out = json_detail::put_decimal(out, e.OffsetToData);
  *out++ = ',';
  char* const label = out;
  out = put_label_members(out, e.label, e.top_level);
  const std::size_t label_length = static_cast<std::size_t>(out - label);
  out = put(out, ",\"data\":{\"OffsetToData\":");
  out = json_detail::put_decimal(out, e.data.OffsetToData);
  out = put(out, ",\"Size\":");
  out = json_detail::put_decimal(out, e.data.Size);
  out = put(out, ",\"CodePage\":");
  out = json_detail::put_decimal(out, e.data.CodePage);
  out = put(out, ",\"Reserved\":");
  out = json_detail::put_decimal(out, e.data.Reserved);
  *out++ = ',';
  std::memcpy(out, language.data(), language.size());
  out += language.size();
  *out++ = '}';
  if (with_path) {
    std::memcpy(out, path_.data(), path_.size());
    out += path_.size();
    *out++ = '{';
    std::memcpy(out, label, label_length);
    out += label_length;
    out = put(out, "}]");
  }
  *out++ = '}';
  json_.elements_taken(out);
  return true;
}

void ResourceJsonPrinter::end_entry_with(const char* text) {
  json_.member_text("directory_error", text).end_object();
}

// A subdirectory's; the top level's is the member "error".
void ResourceJsonPrinter::directory_unreadable() {
  if (json_.depth() == depth_) {
    json_.member_text("error", inaccessible);
  } else {
    end_entry_with(inaccessible);
  }
}
void ResourceJsonPrinter::loop() { end_entry_with(loop_text); }

// The list of entries ends with the error element.
void ResourceJsonPrinter::out_of_memory() {
  if (json_.depth() == depth_) {
    json_.member_text("error", memory_text);
    return;
  }
  json_.close_to(depth_ + 1);
  json_error_element(json_, memory_text);
}

void ResourceJsonPrinter::entry_unreadable(std::uint32_t depth, int) {
  json_.begin_object().member("depth", depth).member_text("error", inaccessible).end_object();
}

