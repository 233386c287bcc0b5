// SPDX-License-Identifier: MIT
// The text and JSON printers of the resource tree.
#include "resource_printers.h"

#include <cstring>

#include "json_report.h"
#include "line.h"
#include "locale_names.h"
#include "output.h"
#include "time_text.h"

namespace {

constexpr const char* inaccessible = "!! data inaccessible!!";
constexpr const char* loop_text = "!! resource directory loop!!";
constexpr const char* memory_text = "!! not enough memory to walk the resource tree !!";

// Indentation: deep trees indent by thousands of blanks, written in pieces
// that fit the room a line has at a time.
void put_indent(Line& line, int indent) {
  constexpr int piece = 128;
  for (; indent > piece; indent -= piece) line.blanks(piece);
  if (indent > 0) line.blanks(static_cast<std::size_t>(indent));
}

// The text shows at most Length bytes of a name's UTF-8 ("%.*ls"), ending
// before a character that would pass them.
std::size_t shown_name_length(std::string_view name, std::size_t limit) {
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

// "version: %d.%d, created (GMT): %s", the time text ending the line that
// announced the directory.
void ResourceTextPrinter::directory(const ResourceDirectoryRecord& d) {
  const TimeText created = time_text(d.TimeDateStamp);
  Line()
      .put("version: ")
      .dec(d.MajorVersion)
      .put('.')
      .dec(d.MinorVersion)
      .put(", created (GMT): ")
      .put(created.text, sizeof created.text - 1)
      .done();
}

void ResourceTextPrinter::directory_unreadable() { out_line(inaccessible); }
void ResourceTextPrinter::loop() { out_line(loop_text); }
void ResourceTextPrinter::out_of_memory() { out_failure(memory_text); }

// An entry's line replaced by the failure text.
void ResourceTextPrinter::entry_unreadable(std::uint32_t, int indent) {
  Line line;
  put_indent(line, indent);
  line.put(inaccessible, std::strlen(inaccessible)).end();
}

// The entry's label and ", ", then its leaf text; the line of a
// subdirectory goes on with that directory's header.
void ResourceTextPrinter::entry(const ResourceEntryRecord& e) {
  Line line;
  put_indent(line, e.indent);
  if (e.label.named) {
    line.put("name: \"");
    line.file_text(e.label.name.data(), shown_name_length(e.label.name, e.name_length));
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
  // thousands of leaves.
  const LeafLanguage words = leaf_language(e.label.id());
  line.put(words.language, std::strlen(words.language))
      .put(" (")
      .put(words.country, std::strlen(words.country))
      .put("), ")
      .sdec(static_cast<std::int32_t>(e.data.Size))
      .put(" bytes from ")
      .hex_alternate(e.data.OffsetToData)
      .put(", codepage 0x")
      .hex_zero(e.data.CodePage, 4)
      .end();
}

// The top-level directory opens the list of entries (at depth_ + 1); an
// entry's object is at depth_ + 2, and a subdirectory ends the object of
// the entry that leads to it.
void ResourceJsonPrinter::directory(const ResourceDirectoryRecord& d) {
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

namespace {

// A label of the path: "id" or "NameString", and for the top level the
// type's name.
void json_label(JsonWriter& json, const ResourceLabel& label, bool top_level) {
  JsonObjectScope object(json);
  if (label.named) {
    json.file_text_member("NameString", label.name.data(), label.name.size());
  } else {
    json.member("id", label.id());
    if (top_level) json.member_text_or_null("type_name", resource_type_name(label.id()));
  }
}

}  // namespace

void ResourceJsonPrinter::entry(const ResourceEntryRecord& e) {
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
    const LeafLanguage words = leaf_language(e.label.id());
    json_.member_text("language", words.language).member_text("country", words.country);
  }
  {
    // The entries from the top level down to this one: in an ordinary tree
    // the type, the name and the language.
    json_.key("path");
    JsonArrayScope path(json_);
    for (std::size_t i = 0; i < e.path->size(); ++i) json_label(json_, (*e.path)[i], e.path_from_top_level && i == 0);
    json_label(json_, e.label, e.top_level);
  }
  json_.end_object();
}
