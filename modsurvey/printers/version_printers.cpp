// SPDX-License-Identifier: MIT
// The text and JSON printers of the version information.
#include "version_printers.h"

#include <cstdio>
#include <string>

#include "json_report.h"
#include "locale_names.h"
#include "output.h"

namespace {

// The bits of dwFileFlags (under dwFileFlagsMask): the format's name, and
// the word the text shows.
struct FileFlag {
  // A single-bit mask, tested with & against flags that have already been reduced by
  // dwFileFlagsMask.
  std::uint32_t bit;
  const char* name;
  // Ends in a space, because the text printer writes the words one after another with no separator
  // of its own.
  const char* text;
};
// The order of the rows is the order of the names in both outputs. A set bit without a row gets no
// name, but the JSON still shows it in the raw dwFileFlags number.
constexpr FileFlag file_flags[] = {
    {0x01, "VS_FF_DEBUG", "Debug "},
    {0x02, "VS_FF_PRERELEASE", "Prerelease "},
    {0x04, "VS_FF_PATCHED", "Patched "},
    {0x08, "VS_FF_PRIVATEBUILD", "PrivateBuild "},
    {0x10, "VS_FF_INFOINFERRED", "InfoInferred "},
    {0x20, "VS_FF_SPECIALBUILD", "SpecialBuild "},
};

// dwFileOS holds two independent codes, and this names the low word. For 0x00040004 it gives
// "Win32" and os_high_text() gives "NT", which the printers join as "Win32 on NT".
const char* os_low_text(std::uint32_t os) {
  switch (os & 0xFFFF) {
    case 1: return "16-Bit Windows";
    case 2: return "16-Bit Presentation Manager";
    case 3: return "32-Bit Presentation Manager";
    case 4: return "Win32";
    default: return "(unknown)";
  }
}

const char* os_high_text(std::uint32_t os) {
  // The high word is compared in place, without a shift, so the labels are multiples of 0x10000. A
  // zero high word gives "(unknown)".
  switch (os & 0xFFFF0000u) {
    case 0x10000: return "MS-DOS";
    case 0x20000: return "16-Bit OS/2";
    case 0x30000: return "32-Bit OS/2";
    case 0x40000: return "NT";
    default: return "(unknown)";
  }
}

const char* driver_text(std::uint32_t subtype) {
  static constexpr const char* names[] = {
      "driver (unknown)",  "driver (printer)", "driver (keyboard)", "driver (language)",
      "driver (screen)",   "driver (mouse)",   "driver (network)",  "driver (system)",
      "driver (installable)", "driver (sound)", "driver (serial)",
  };
  // The subtype is the index, and a value past the table falls back to entry 0: 10 gives "driver
  // (serial)", 11 gives "driver (unknown)". The limit comes from the array's size, so a name
  // appended to the table is picked up without another change.
  return subtype < sizeof names / sizeof names[0] ? names[subtype] : names[0];
}

const char* font_text(std::uint32_t subtype) {
  static constexpr const char* names[] = {"font (unknown)", "font (raster)", "font (vector)", "font (truetype)"};
  return subtype < sizeof names / sizeof names[0] ? names[subtype] : names[0];
}

// The words of the file type, as both outputs give them.
std::string file_type_text(std::uint32_t type, std::uint32_t subtype) {
  // The subtype has a meaning only for types 3, 4 and 5 here; for the others it is ignored.
  switch (type) {
    case 1: return "Exe";
    case 2: return "DLL";
    case 3: return driver_text(subtype);
    case 4: return font_text(subtype);
    // The device id is shown as a signed number, so a subtype of 0xFFFFFFFF appears as -1.
    case 5: return "virtual device (VxD), device id == " + std::to_string(static_cast<std::int32_t>(subtype));
    case 7: return "static Lib";
    default: return "(unknown)";
  }
}

// "%d.%d.%d.%d" of the two DWORDs of a version.
std::string version_text(std::uint32_t ms, std::uint32_t ls) {
  char text[64];
  // Each DWORD holds two 16-bit parts, the high one first: ms 0x000A0000 and ls 0x4A610001 give
  // "10.0.19041.1". The longest result is four numbers of five digits and three dots, 23
  // characters, well within the buffer.
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
                static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
  return text;
}

// "VS_FIXEDFILEINFO": every field, and the texts that the report shows.
void json_fixed(JsonWriter& json, const VersionFixedRecord& f) {
  json.key("VS_FIXEDFILEINFO");
  JsonObjectScope object(json);
// The macro makes the JSON key from the field's own name, so renaming a field of the record also
// renames the key that readers of the output see.
#define FIXED(field) json.member(#field, f.field)
  FIXED(dwSignature);
  FIXED(dwStrucVersion);
  FIXED(dwFileVersionMS);
  FIXED(dwFileVersionLS);
  FIXED(dwProductVersionMS);
  FIXED(dwProductVersionLS);
  FIXED(dwFileFlagsMask);
  FIXED(dwFileFlags);
  FIXED(dwFileOS);
  FIXED(dwFileType);
  FIXED(dwFileSubtype);
  FIXED(dwFileDateMS);
  FIXED(dwFileDateLS);
#undef FIXED
  json.member_text("file_version", version_text(f.dwFileVersionMS, f.dwFileVersionLS));
  json.member_text("product_version", version_text(f.dwProductVersionMS, f.dwProductVersionLS));
  {
    json.key("file_flags_names");
    JsonArrayScope names(json);
    for (const FileFlag& flag : file_flags) {
      // A flag counts only where the mask declares it valid: flags 0x03 under mask 0x3F give two
      // names, under mask 0x01 only "VS_FF_DEBUG". With no match the list stays empty.
      if (f.dwFileFlags & f.dwFileFlagsMask & flag.bit) json.text(flag.name);
    }
  }
  json.member_text("os_text", std::string(os_low_text(f.dwFileOS)) + " on " + os_high_text(f.dwFileOS));
  json.member_text("type_text", file_type_text(f.dwFileType, f.dwFileSubtype));
}

// Writes into an object that the caller has open, for both JSON printers. The low word is the
// language and the high word the code page: 0x04B00409 gives language_id 1033 and code_page 1200.
void json_translation_fields(JsonWriter& json, std::uint32_t translation) {
  json.member("translation", translation);
  json.member("language_id", translation & 0xFFFF).member("code_page", translation >> 16);
  json.member_text("language", language_display_name(static_cast<std::uint16_t>(translation & 0xFFFF)));
}

constexpr const char* memory_text = "(error on malloc";

}  // namespace

void VersionTextPrinter::none() { out_line("(no version info)"); }
void VersionTextPrinter::no_memory() { out_line(memory_text); }

void VersionTextPrinter::fixed(const VersionFixedRecord& f) {
  out_printf("File Version:    %s\n", version_text(f.dwFileVersionMS, f.dwFileVersionLS).c_str());
  out_printf("Product Version: %s\n", version_text(f.dwProductVersionMS, f.dwProductVersionLS).c_str());
  out_text("Flags:           ");
  // Masked first, so "(none)" also appears when the bits that are set lie outside the mask.
  const std::uint32_t flags = f.dwFileFlags & f.dwFileFlagsMask;
  if (flags == 0) out_text("(none)");
  for (const FileFlag& flag : file_flags) {
    if (flags & flag.bit) out_text(flag.text);
  }
  out_char('\n');
  out_text("OS:              ");
  out_text(os_low_text(f.dwFileOS));
  out_text(" on ");
  out_line(os_high_text(f.dwFileOS));
  out_text("Type:            ");
  out_line(file_type_text(f.dwFileType, f.dwFileSubtype).c_str());
}

void VersionTextPrinter::translation(std::uint32_t translation) {
  char language[260];
  // A name longer than 259 characters is cut to fit, and the copy still ends in a zero byte.
  std::snprintf(language, sizeof language, "%s",
                language_display_name(static_cast<std::uint16_t>(translation & 0xFFFF)));
  out_text("- ");
  out_line(language);
}

void VersionTextPrinter::string(const VersionStringRecord& record) {
  // Pads short keys to 16 columns so that the colons line up; a longer key is printed whole and
  // pushes its colon to the right.
  out_printf("  %-16s: ", record.key);
  out_file_text(record.text.data(), record.text.size());
  out_char('\n');
}

void VersionJsonPrinter::none() { json_.key("no_version_info").boolean(true); }
void VersionJsonPrinter::no_memory() {
  json_.member_text("error", memory_text);
  // Stays set for the life of the printer, so the caller can ask failed() after the walk.
  failed_ = true;
}
void VersionJsonPrinter::fixed(const VersionFixedRecord& record) { json_fixed(json_, record); }
// Leaves the list open for the translation() calls; end() closes it.
void VersionJsonPrinter::translations_begin() { json_.key("translations").begin_array(); }
void VersionJsonPrinter::translation(std::uint32_t translation) {
  json_.begin_object();
  json_translation_fields(json_, translation);
  // Leaves two objects open, the translation and its "strings", so that string() can add members
  // directly. translation_end() must follow before the next translation, and closes both.
  json_.key("strings").begin_object();
}
void VersionJsonPrinter::string(const VersionStringRecord& record) {
  json_.file_text_member(record.key, record.text.data(), record.text.size());
}
void VersionJsonPrinter::translation_end() { json_.end_object().end_object(); }
void VersionJsonPrinter::end() { json_.end_array(); }

// A resource's object is at depth_; its "string_tables" at depth_ + 1, a
// table's object at depth_ + 2 and its "strings" at depth_ + 3; its
// "translations" at depth_ + 1 once the tables are done.
void VersionListingJsonPrinter::resource(const VersionResourceRecord& record) {
  json_.begin_object();
  // Taken after the object is opened, so it is the depth at which the resource's own members are
  // written. The methods below close back to it instead of counting what is open.
  depth_ = json_.depth();
  json_.member("Name", record.Name);
  json_.member("language_id", record.language & 0xFFFF);
  json_.member_text("language", language_display_name(static_cast<std::uint16_t>(record.language)));
  json_.member("Size", record.size);
}

// Writes a member, so it has to come while the resource's object is innermost, before a table or
// translation opens a list.
void VersionListingJsonPrinter::fixed(const VersionFixedRecord& record) { json_fixed(json_, record); }

void VersionListingJsonPrinter::table(std::string_view key) {
  // Only the first table finds the writer at depth_ and opens "string_tables"; later ones find
  // that list open and add to it. Tables must therefore come before translations, whose list sits
  // at the same depth.
  if (json_.depth() == depth_) json_.key("string_tables").begin_array();
  json_.begin_object().file_text_member("key", key.data(), key.size());
  json_.key("strings").begin_array();
}

// Key and value are written as an object in a list, not as a member, so repeated keys survive and
// keep their order.
void VersionListingJsonPrinter::value(std::string_view key, std::string_view value) {
  JsonObjectScope pair(json_);
  json_.file_text_member("key", key.data(), key.size());
  json_.file_text_member("value", value.data(), value.size());
}

// Closes the "strings" list and the table's object but keeps "string_tables" open for a next
// table.
void VersionListingJsonPrinter::table_end() { json_.close_to(depth_ + 1); }

void VersionListingJsonPrinter::translation(std::uint32_t translation) {
  // On the first translation this closes what the tables left open. Once in_translations_ is set
  // it must not run, since it would close the list being filled.
  if (json_.depth() > depth_ && !in_translations_) json_.close_to(depth_);
  // True for the first translation, with or without tables before it; later ones find the list
  // open at depth_ + 1 and just add an entry.
  if (json_.depth() == depth_) {
    json_.key("translations").begin_array();
    in_translations_ = true;
  }
  JsonObjectScope entry(json_);
  json_translation_fields(json_, translation);
}

void VersionListingJsonPrinter::error(const char* text) {
  // An error can arrive inside a table or a list; closing back to depth_ first makes "error" a
  // member of the resource itself and keeps what was already written.
  json_.close_to(depth_);
  json_.member_text("error", text);
}

void VersionListingJsonPrinter::resource_end() {
  // One less than depth_ closes the resource's object too, along with whatever is open inside it,
  // and leaves the outer list ready for the next resource.
  json_.close_to(depth_ - 1);
  // Reset for the next resource, whose first translation must again close its tables.
  in_translations_ = false;
}
