// SPDX-License-Identifier: MIT
// The printers of the resource tree: the text report and the JSON object's
// members, both visitors of the resource walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cstring>
#include <string>
#include <string_view>

#include "json_report.h"
#include "json_writer.h"
#include "line.h"
#include "locale_names.h"
#include "resource_records.h"
#include "time_text.h"

namespace resource_printing {

// Texts made from the language id of a leaf (a line's words, a JSON
// object's members), kept for the ids met last: a tree repeats a few
// languages thousands of times, and each look-up of the names costs a
// search of the locale table and the texts' lengths. An id has four slots
// of its set to be kept in, taken in turn.
class LanguageCache {
 public:
  struct Piece {
    const char* text;     // null: none kept
    std::uint32_t length;
    std::uint32_t extra;  // a figure that goes with the text
  };
  Piece find(std::uint16_t language_id) const {
    const std::uint32_t key = language_id + 1u;  // 0 marks an empty slot
    const Set& set = sets_[index(key)];
    for (std::size_t way = 0; way < ways; ++way) {
      if (set.keys[way] == key) return {set.slots[way].text, set.slots[way].length, set.slots[way].extra};
    }
    return {nullptr, 0, 0};
  }
  // Keeps a copy of the piece when it fits a slot: returns the copy, or the
  // piece itself when it does not fit.
  Piece keep(std::uint16_t language_id, Piece piece);

 private:
  static constexpr std::size_t sets = 16, ways = 4, slot_room = 120;
  static std::size_t index(std::uint32_t key) { return (key * 0x9E3779B1u) >> 28; }
  struct Slot {
    std::uint32_t length, extra;
    char text[slot_room];
  };
  struct Set {
    std::uint32_t keys[ways] = {};  // of the slots
    std::uint32_t next = 0;         // the way the next id of the set takes
    Slot slots[ways];
  };
  Set sets_[sets];
};

}  // namespace resource_printing

// The text: each directory's header goes on with the line that announced it,
// each entry a line with its label, and a leaf's line its language, size,
// data address and code page.
class ResourceTextPrinter final : public ResourceVisitor {
 public:
  void directory(const ResourceDirectoryRecord& record) override;
  void directory_unreadable() override;
  // Inlined into the walk: every entry of a large tree comes through here.
  [[gnu::always_inline]] void entry(const ResourceEntryRecord& record) override;
  void entry_unreadable(std::uint32_t depth, int indent) override;
  void loop() override;
  void out_of_memory() override;

 private:
  // "language (country), " of a leaf's line, for a language id that the
  // cache does not hold (texts too long for it in long_words_, until the
  // next call).
  resource_printing::LanguageCache::Piece new_words(std::uint16_t language_id);
  resource_printing::LanguageCache languages_;
  std::string long_words_;
  // The text of the last directory's time stamp.
  bool stamp_known_ = false;
  std::uint32_t stamp_ = 0;
  TimeText stamp_text_;
};

// The JSON: "directory", the top-level directory's fields, and "entries",
// the tree as a flat list in the order of the walk, each entry with its
// depth (1 for the entries of the top-level directory), so that no depth of
// a tree nests the JSON deeper; a leaf with its "path", the labels of the
// entries from the top level down to it. Written into the object that is
// open.
class ResourceJsonPrinter final : public ResourceVisitor {
 public:
  explicit ResourceJsonPrinter(JsonWriter& json) : json_(json), depth_(json.depth()) {}
  void directory(const ResourceDirectoryRecord& record) override;
  void directory_unreadable() override;
  void entry(const ResourceEntryRecord& record) override;
  void entry_unreadable(std::uint32_t depth, int indent) override;
  void loop() override;
  void out_of_memory() override;

 private:
  void end_entry_with(const char* text);
  // A leaf's object as one run of the list's elements, from pieces that
  // repeat from leaf to leaf; false (nothing written) when its names are too
  // long for one run, or when the room the output has at hand would not have
  // held what the writer's calls ask for.
  bool leaf_run(const ResourceEntryRecord& e);
  // An entry's object member by member: a leaf's whole, a subdirectory's
  // left open.
  void entry_members(const ResourceEntryRecord& e);
  // The leaf's "path" up to its own label: ',"path":[' and the labels of
  // the entries above it. Kept for the leaves of one directory: a directory
  // that is entered empties it, and it holds the labels of a path of
  // path_size_ entries (npos: none).
  void path_prefix(const ResourceEntryRecord& e);
  // ',"language":"...","country":"..."' of a language id, with how far
  // from its start the writer's calls would ask for room as its extra
  // figure; no text when the names are too long for a run (texts too long
  // for the cache stay in long_language_, until the next call).
  resource_printing::LanguageCache::Piece language_members(std::uint16_t language_id);

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  JsonWriter& json_;
  std::size_t depth_;  // of the object the members go into
  std::string path_;
  std::size_t path_size_ = npos;
  std::size_t path_reach_ = 0;  // how far from its start the calls for path_ ask for room
  bool path_fits_ = false;      // no label of path_ is too long for a run
  resource_printing::LanguageCache languages_;
  std::string long_language_;
  // The text of the last directory's time stamp.
  bool stamp_known_ = false;
  std::uint32_t stamp_ = 0;
  TimeText stamp_text_;
  std::string scratch_;  // a run written aside
};

// The English words of a resource type id, or null.
const char* resource_type_name(std::uint16_t id);

// The parts of both printers that the walk's instance for each of them
// (resource_walk_impl.h) inlines: every entry goes through them.
namespace resource_printing {
// Indentation: deep trees indent by thousands of blanks, written in pieces
// that fit the room a line has at a time.
inline void put_indent(Line& line, int indent) {
  constexpr int piece = 128;
  for (; indent > piece; indent -= piece) line.blanks(piece);
  if (indent > 0) line.blanks(static_cast<std::size_t>(indent));
}

// The text shows at most Length bytes of a name's UTF-8 ("%.*ls"), ending
// before a character that would pass them.
inline std::size_t shown_name_length(std::string_view name, std::size_t limit) {
  if (name.size() <= limit) return name.size();
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return n;
}

// The language and country texts of a leaf's language id.
struct LeafLanguage {
  const char* language;
  const char* country;
};
inline LeafLanguage leaf_language(std::uint16_t language_id) {
  LeafLanguage words;
  if ((language_id & 0x3FF) != 0) {
    // One lookup of the id's row gives both names.
    const LocaleNames names = english_locale_names(language_id);
    words.language = names.language ? names.language : "???";
    words.country = names.country ? names.country : "???";
  } else {
    static constexpr const char* defaults[] = {"neutral", "user default", "system default"};
    const unsigned sublanguage = language_id >> 10;
    words.language = "neutral";
    words.country = sublanguage < 3 ? defaults[sublanguage] : "unknown default";
  }
  return words;
}

// A label of the path: "id" or "NameString", and for the top level the
// type's name.
inline void json_label(JsonWriter& json, const ResourceLabel& label, bool top_level) {
  JsonObjectScope object(json);
  if (label.named) {
    json.file_text_member("NameString", label.name.data(), label.name.size());
  } else {
    json.member("id", label.id());
    if (top_level) json.member_text_or_null("type_name", resource_type_name(label.id()));
  }
}

}  // namespace resource_printing

// "version: %d.%d, created (GMT): %s", the time text ending the line that
// announced the directory.
inline void ResourceTextPrinter::directory(const ResourceDirectoryRecord& d) {
  // The directories of a tree mostly carry one stamp.
  if (!stamp_known_ || stamp_ != d.TimeDateStamp) {
    stamp_text_ = time_text(d.TimeDateStamp);
    stamp_ = d.TimeDateStamp;
    stamp_known_ = true;
  }
  const TimeText& created = stamp_text_;
  Line()
      .put("version: ")
      .dec(d.MajorVersion)
      .put('.')
      .dec(d.MinorVersion)
      .put(", created (GMT): ")
      .put(created.text, sizeof created.text - 1)
      .done();
}

// The entry's label and ", ", then its leaf text; the line of a
// subdirectory goes on with that directory's header.
inline void ResourceTextPrinter::entry(const ResourceEntryRecord& e) {
  Line line;
  resource_printing::put_indent(line, e.indent);
  if (e.label.named) {
    line.put("name: \"");
    line.file_text(e.label.name.data(), resource_printing::shown_name_length(e.label.name, e.name_length));
    line.put('"');
  } else if (e.top_level) {
    if (const char* type_name = resource_type_name(e.label.id())) {
      line.put(type_name, std::strlen(type_name));
    } else {
      line.put("unknown resource type ").hex_alternate(e.label.id(), 4);  // "%#4x"
    }
  } else {
    line.put("id: ").hex_alternate(e.label.id());  // "%#x"
  }
  line.put(", ");
  if (e.subdirectory) {
    line.done();  // the subdirectory's header goes on with this line
    return;
  }
  // "%s (%s), %d bytes from %#x, codepage 0x%04x\n": a large tree has
  // thousands of leaves, and a few languages.
  resource_printing::LanguageCache::Piece words = languages_.find(e.label.id());
  if (!words.text) words = new_words(e.label.id());
  line.put(words.text, words.length)
      .sdec(static_cast<std::int32_t>(e.data.Size))
      .put(" bytes from ")
      .hex_alternate(e.data.OffsetToData)
      .put(", codepage 0x")
      .hex_zero(e.data.CodePage, 4)
      .end();
}

// A leaf goes out as one run where it can (leaf_run), else member by member;
// the entry of a subdirectory stays open for the subdirectory's header.
inline void ResourceJsonPrinter::entry(const ResourceEntryRecord& e) {
  if (e.subdirectory || !leaf_run(e)) entry_members(e);
}

inline void ResourceJsonPrinter::entry_members(const ResourceEntryRecord& e) {
  json_.begin_object().member("depth", e.depth);
  json_.member("Name", e.label.Name).member("OffsetToData", e.OffsetToData);
  if (e.label.named) {
    json_.file_text_member("NameString", e.label.name.data(), e.label.name.size());
  } else {
    json_.member("id", e.label.id());
    if (e.top_level) json_.member_text_or_null("type_name", resource_type_name(e.label.id()));
  }
  if (e.subdirectory) return;  // the subdirectory's header, the loop or the failure ends the object
  {
    json_.key("data");
    JsonObjectScope data(json_);
    json_.member("OffsetToData", e.data.OffsetToData);
    json_.member("Size", e.data.Size);
    json_.member("CodePage", e.data.CodePage);
    json_.member("Reserved", e.data.Reserved);
    const resource_printing::LeafLanguage words = resource_printing::leaf_language(e.label.id());
    json_.member_text("language", words.language).member_text("country", words.country);
  }
  if (e.depth <= 3) {
    // The entries from the top level down to this one: in an ordinary tree
    // the type, the name and the language. (A leaf deeper than the format's
    // three levels has none: it would make the output grow with the square
    // of the depth.)
    json_.key("path");
    JsonArrayScope path(json_);
    for (std::size_t i = 0; i < e.path->size(); ++i) resource_printing::json_label(json_, (*e.path)[i], e.path_from_top_level && i == 0);
    resource_printing::json_label(json_, e.label, e.top_level);
  }
  json_.end_object();
}
