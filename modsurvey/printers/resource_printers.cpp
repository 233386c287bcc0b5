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

resource_printing::LanguageCache::Piece resource_printing::LanguageCache::keep(std::uint16_t language_id, Piece piece) {
  if (piece.length > slot_room) return piece;
  Set& set = sets_[index(language_id + 1u)];
  Slot& slot = set.slots[set.next];
  std::memcpy(slot.text, piece.text, piece.length);
  slot.length = piece.length;
  slot.extra = piece.extra;
  set.keys[set.next] = language_id + 1u;
  set.next = (set.next + 1) % ways;
  return {slot.text, slot.length, slot.extra};
}

resource_printing::LanguageCache::Piece ResourceTextPrinter::new_words(std::uint16_t language_id) {
  const resource_printing::LeafLanguage words = resource_printing::leaf_language(language_id);
  long_words_.assign(words.language);
  long_words_ += " (";
  long_words_ += words.country;
  long_words_ += "), ";
  return languages_.keep(language_id, {long_words_.data(), static_cast<std::uint32_t>(long_words_.size()), 0});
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
  // json_time_stamp(), with the text of the stamp before: the directories
  // of a tree mostly carry one.
  if (!stamp_known_ || stamp_ != d.TimeDateStamp) {
    stamp_text_ = iso_time_text(d.TimeDateStamp);
    stamp_ = d.TimeDateStamp;
    stamp_known_ = true;
  }
  json_.member("TimeDateStamp", d.TimeDateStamp);
  json_.member_text("time_date_stamp_utc", stamp_text_.text);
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

// A leaf written as one run must leave the output exactly as the writer's
// calls would have left it, and those hand what they hold to the output
// whenever one of them finds too little room for what it may write: when a
// report is cut, that is where it ends. So the run mirrors the calls: each
// piece below notes the room the call it stands for asks for, and a run
// whose calls would all have found their room where the run is written is
// taken whole; otherwise the leaf is written by the calls themselves.
// The pieces that every leaf writes are inlined, so that the count stays in
// a register.
class Reach {
 public:
  explicit Reach(const char* start) : start_(start) {}
  // A call at `at` that asks for n bytes.
  void room(const char* at, std::size_t n) {
    const std::size_t end = static_cast<std::size_t>(at - start_) + n;
    if (end > end_) end_ = end;
  }
  // How far from the start the calls ask for room.
  std::size_t end() const { return end_; }

 private:
  const char* start_;
  std::size_t end_ = 0;
};

constexpr std::size_t short_value = JsonWriter::key_value_room();

template <std::size_t N>
char* put(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

// key(name): '"name":', after a comma when a value came before it.
template <std::size_t N>
[[gnu::always_inline]] inline char* put_key(char* out, const char (&name)[N], bool comma, Reach& reach, std::size_t value_room = short_value) {
  reach.room(out, N - 1 + 4 + value_room);
  *out = ',';
  out += comma ? 1 : 0;
  *out++ = '"';
  std::memcpy(out, name, N - 1);
  out += N - 1;
  out[0] = '"';
  out[1] = ':';
  return out + 2;
}

// The decimal digits of a field: most of a leaf's are short (a depth, a
// language id, a size, a code page), so the digits go in pairs from the
// count of them, up to eight.
[[gnu::always_inline]] inline char* put_field(char* out, std::uint32_t v) {
  const char* const pairs = json_detail::digit_pairs;
  if (v < 100) {
    if (v < 10) {
      *out = static_cast<char>('0' + v);
      return out + 1;
    }
    std::memcpy(out, pairs + 2 * v, 2);
    return out + 2;
  }
  if (v >= 100000000) return json_detail::put_decimal(out, v);
  // Two pairs or more: the last pair, then the pairs before it, in front.
  std::size_t n = v < 10000 ? (v < 1000 ? 3 : 4) : v < 1000000 ? (v < 100000 ? 5 : 6) : (v < 10000000 ? 7 : 8);
  char* const end = out + n;
  fmt::detail::decimal_digits(end, v);
  return end;
}

// Some calls ask for room that a call noted before or after them asks for
// anyway, and are not noted:
// - number(value), after a key: 21 bytes from the value, which its key
//   asked for and 3 more (null(): 5);
// - begin_object() and begin_array(): 2 bytes, within what the key or the
//   opening that follows at once asks for;
// - end_object() and end_array(), and the closing quote of a text: 1 byte
//   of what is written, within the run's end, which is noted.
[[gnu::always_inline]] inline char* put_number(char* out, std::uint32_t value) { return put_field(out, value); }
[[gnu::always_inline]] inline char* put_open(char* out, char bracket, bool comma) {
  *out = ',';
  out += comma ? 1 : 0;
  *out++ = bracket;
  return out;
}
[[gnu::always_inline]] inline char* put_close(char* out, char bracket) {
  *out++ = bracket;
  return out;
}

// A string after a key: text() asks for the room of the whole text first,
// file_text() for the quote alone (`first_room`), then both for the body
// (texts here fit one piece of it) and the closing quote.
constexpr std::size_t string_limit = 1024;  // the longest text a run holds
char* put_string(char* out, std::string_view text, std::size_t first_room, bool& well_formed, Reach& reach) {
  reach.room(out, first_room);
  *out++ = '"';
  if (!text.empty()) reach.room(out, 6 * text.size() + 3);
  out = JsonWriter::put_text_body(out, text.data(), text.size(), well_formed);
  *out++ = '"';
  return out;
}
// What text() and member_text() ask for a text of the program's own.
std::size_t text_room(std::string_view text) { return JsonWriter::text_value_room(text); }

// hex_bytes(), after a key (whose room holds the opening quote's).
char* put_hex(char* out, std::string_view bytes, Reach& reach) {
  *out++ = '"';
  if (!bytes.empty()) reach.room(out, 2 * bytes.size());
  for (const char b : bytes) {
    const unsigned char c = static_cast<unsigned char>(b);
    *out++ = "0123456789abcdef"[c >> 4];
    *out++ = "0123456789abcdef"[c & 0xF];
  }
  *out++ = '"';
  return out;
}

// The most put_label_members() writes: for a name, its text (6 bytes a byte
// at most, and 3 more) and the hexadecimal member after it; for an id, its
// digits and the type's name.
std::size_t label_room(const ResourceLabel& label) { return label.named ? 8 * label.name.size() + 48 : 64; }

// A label's members as json_label() and the entry write them: "NameString"
// (and "NameString_hex" when the name is not well-formed UTF-8), or "id"
// and, for a type, "type_name"; after a comma when `comma`.
[[gnu::always_inline]] inline char* put_label_members(char* out, const ResourceLabel& label, bool top_level, bool comma, Reach& reach) {
  if (label.named) {
    out = put_key(out, "NameString", comma, reach);
    bool well_formed;
    out = put_string(out, label.name, 2, well_formed, reach);
    if (!well_formed) {
      out = put_key(out, "NameString_hex", true, reach);
      out = put_hex(out, label.name, reach);
    }
    return out;
  }
  out = put_key(out, "id", comma, reach);
  out = put_number(out, label.id());
  if (top_level) {
    if (const char* type_name = resource_type_name(label.id())) {
      const std::string_view text(type_name);
      out = put_key(out, "type_name", true, reach, text_room(text));
      bool well_formed;
      out = put_string(out, text, text_room(text), well_formed, reach);
    } else {
      out = put_key(out, "type_name", true, reach);
      out = put(out, "null");
    }
  }
  return out;
}

// A label as an element of the path: its object.
[[gnu::always_inline]] inline char* put_label(char* out, const ResourceLabel& label, bool top_level, bool comma, Reach& reach) {
  out = put_open(out, '{', comma);
  out = put_label_members(out, label, top_level, false, reach);
  return put_close(out, '}');
}

}  // namespace

void ResourceJsonPrinter::path_prefix(const ResourceEntryRecord& e) {
  const ResourcePath& path = *e.path;
  path_size_ = path.size();
  std::size_t room = 16;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const ResourceLabel label = path[i];
    if (label.named && label.name.size() > string_limit) {
      path_fits_ = false;
      return;
    }
    room += label_room(label) + 3;
  }
  path_fits_ = true;
  path_.resize(room);
  char* const start = path_.data();
  Reach reach(start);
  char* out = put_key(start, "path", true, reach);
  out = put_open(out, '[', false);
  for (std::size_t i = 0; i < path.size(); ++i) {
    out = put_label(out, path[i], e.path_from_top_level && i == 0, i != 0, reach);
  }
  path_.resize(static_cast<std::size_t>(out - start));
  path_reach_ = reach.end();
}

resource_printing::LanguageCache::Piece ResourceJsonPrinter::language_members(std::uint16_t language_id) {
  const resource_printing::LeafLanguage words = resource_printing::leaf_language(language_id);
  const std::string_view language(words.language), country(words.country);
  if (language.size() > string_limit || country.size() > string_limit) return {nullptr, 0, 0};
  // Each text takes at most 6 bytes a byte and 3 more; its call asks for
  // 6 more than that.
  long_language_.resize(6 * (language.size() + country.size()) + 64);
  char* const start = long_language_.data();
  Reach reach(start);
  bool well_formed;
  char* out = put_key(start, "language", true, reach, text_room(language));
  out = put_string(out, language, text_room(language), well_formed, reach);
  out = put_key(out, "country", true, reach, text_room(country));
  out = put_string(out, country, text_room(country), well_formed, reach);
  return languages_.keep(language_id, {start, static_cast<std::uint32_t>(out - start),
                                       static_cast<std::uint32_t>(reach.end())});
}

bool ResourceJsonPrinter::leaf_run(const ResourceEntryRecord& e) {
  const bool with_path = e.depth <= 3;
  if (with_path) {
    if (path_size_ != e.path->size()) path_prefix(e);
    if (!path_fits_) return false;
  }
  if (e.label.named && e.label.name.size() > string_limit) return false;
  resource_printing::LanguageCache::Piece language = languages_.find(e.label.id());
  if (!language.text) language = language_members(e.label.id());
  if (!language.text) return false;
  // The numbers' members with their keys, the label twice, the path above
  // it and the language's texts.
  const std::size_t need = 256 + 2 * label_room(e.label) + (with_path ? path_.size() : 0) + language.length;
  bool comma;
  char* const run = json_.elements_room(0, comma);  // the room there is, without asking for more
  const std::size_t left = json_.room_left();
  // Where the room is too small for the most the leaf takes, it is written
  // aside first: it may still take less than the room.
  if (need > left && scratch_.size() < need) scratch_.resize(need);
  char* const start = need <= left ? run : scratch_.data();
  Reach reach(start);
  char* out = put_open(start, '{', comma);
  out = put_key(out, "depth", false, reach);
  out = put_number(out, e.depth);
  out = put_key(out, "Name", true, reach);
  out = put_number(out, e.label.Name);
  out = put_key(out, "OffsetToData", true, reach);
  out = put_number(out, e.OffsetToData);
  out = put_label_members(out, e.label, e.top_level, true, reach);
  out = put_key(out, "data", true, reach);
  out = put_open(out, '{', false);
  out = put_key(out, "OffsetToData", false, reach);
  out = put_number(out, e.data.OffsetToData);
  out = put_key(out, "Size", true, reach);
  out = put_number(out, e.data.Size);
  out = put_key(out, "CodePage", true, reach);
  out = put_number(out, e.data.CodePage);
  out = put_key(out, "Reserved", true, reach);
  out = put_number(out, e.data.Reserved);
  reach.room(out, language.extra);
  std::memcpy(out, language.text, language.length);
  out += language.length;
  out = put_close(out, '}');
  if (with_path) {
    reach.room(out, path_reach_);
    std::memcpy(out, path_.data(), path_.size());
    out += path_.size();
    out = put_label(out, e.label, e.top_level, e.path->size() != 0, reach);
    out = put_close(out, ']');
  }
  out = put_close(out, '}');
  reach.room(out - 1, 1);  // the run's end
  if (reach.end() > left) return false;
  if (start != run) std::memcpy(run, start, static_cast<std::size_t>(out - start));
  json_.elements_taken(run + (out - start));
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

