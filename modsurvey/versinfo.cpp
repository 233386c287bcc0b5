// SPDX-License-Identifier: MIT
// The version information report: the fixed part of the version resource and
// the string values of each translation, read through the version reader from
// the bytes of the view that the rest of the report read (never from the file
// by its name again, which another file may have taken meanwhile).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bytes.h"
#include "json_report.h"
#include "locale_names.h"
#include "pe_format.h"
#include "reports.h"
#include "output.h"
#include "version_reader.h"

namespace {

// The string values that the report shows, in the order shown.
constexpr const char* string_info_keys[] = {
    "Comments",     "CompanyName",     "FileDescription",  "FileVersion",
    "InternalName", "LegalCopyright",  "LegalTrademarks",  "OriginalFilename",
    "PrivateBuild", "ProductName",     "ProductVersion",   "SpecialBuild",
};

// A field of the VS_FIXEDFILEINFO that the version query delivered (at least
// its 52 bytes).
std::uint32_t fixed_field(const std::uint8_t* fixed, std::uint32_t VS_FIXEDFILEINFO::*field) {
  return bytes::load_le32(fixed + pe::field_offset(field));
}

void print_version(const char* label, std::uint32_t ms, std::uint32_t ls) {
  out_printf("%s%d.%d.%d.%d\n", label, static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
             static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
}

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
  return subtype < sizeof names / sizeof names[0] ? names[subtype] : names[0];
}

const char* font_text(std::uint32_t subtype) {
  static constexpr const char* names[] = {"font (unknown)", "font (raster)", "font (vector)", "font (truetype)"};
  return subtype < sizeof names / sizeof names[0] ? names[subtype] : names[0];
}

void print_file_type(std::uint32_t type, std::uint32_t subtype) {
  switch (type) {
    case 1: out_line("Exe"); break;
    case 2: out_line("DLL"); break;
    case 3: out_line(driver_text(subtype)); break;
    case 4: out_line(font_text(subtype)); break;
    case 5: out_printf("virtual device (VxD), device id == %d\n", static_cast<std::int32_t>(subtype)); break;
    case 7: out_line("static Lib"); break;
    default: out_line("(unknown)"); break;
  }
}

// The same words for the JSON.
std::string file_type_text(std::uint32_t type, std::uint32_t subtype) {
  switch (type) {
    case 1: return "Exe";
    case 2: return "DLL";
    case 3: return driver_text(subtype);
    case 4: return font_text(subtype);
    case 5: return "virtual device (VxD), device id == " + std::to_string(static_cast<std::int32_t>(subtype));
    case 7: return "static Lib";
    default: return "(unknown)";
  }
}

void report_fixed_file_info(const std::uint8_t* fixed) {
  print_version("File Version:    ", fixed_field(fixed, &VS_FIXEDFILEINFO::dwFileVersionMS),
                fixed_field(fixed, &VS_FIXEDFILEINFO::dwFileVersionLS));
  print_version("Product Version: ", fixed_field(fixed, &VS_FIXEDFILEINFO::dwProductVersionMS),
                fixed_field(fixed, &VS_FIXEDFILEINFO::dwProductVersionLS));

  static constexpr struct {
    std::uint32_t bit;
    const char* text;
  } flag_table[] = {
      {0x01, "Debug "},        {0x02, "Prerelease "},   {0x04, "Patched "},
      {0x08, "PrivateBuild "}, {0x10, "InfoInferred "}, {0x20, "SpecialBuild "},
  };
  out_text("Flags:           ");
  const std::uint32_t flags =
      fixed_field(fixed, &VS_FIXEDFILEINFO::dwFileFlags) & fixed_field(fixed, &VS_FIXEDFILEINFO::dwFileFlagsMask);
  if (flags == 0) out_text("(none)");
  for (const auto& row : flag_table)
    if (flags & row.bit) out_text(row.text);
  out_char('\n');

  const std::uint32_t os = fixed_field(fixed, &VS_FIXEDFILEINFO::dwFileOS);
  out_text("OS:              ");
  out_text(os_low_text(os));
  out_text(" on ");
  out_line(os_high_text(os));

  out_text("Type:            ");
  print_file_type(fixed_field(fixed, &VS_FIXEDFILEINFO::dwFileType),
                  fixed_field(fixed, &VS_FIXEDFILEINFO::dwFileSubtype));
}

// A query whose steps count as work of the report's budget: a translation
// list can name one table thousands of times, and each of its twelve queries
// walks the block again, mostly without a line to show for it.
bool counted_query(void* block, const char* path, void** value, std::uint32_t* length) {
  const std::uint64_t before = version_query_steps();
  const bool found = version_query(block, path, value, length);
  out_work(version_query_steps() - before);
  return found;
}

// The version information of the file: printer.none() when it has none;
// else printer.fixed() with the fixed part when the root's value holds it,
// then for each whole entry of the translation list printer.translation()
// and printer.string() for each of the twelve string values that the block
// holds (and that is not empty), then printer.end().
template <class Printer>
void walk_version_info(const std::uint8_t* file, std::size_t length, Printer& printer) {
  const std::uint32_t size = version_info_size(file, length);
  if (size == 0) return printer.none();
  // Freed also when the report is cut short (ReportCut unwinds through here).
  const std::unique_ptr<void, void (*)(void*)> owned(std::malloc(size), std::free);
  void* block = owned.get();
  if (block == nullptr) return printer.no_memory();
  version_info_fill(file, length, size, block);

  void* fixed = nullptr;
  std::uint32_t fixed_length = 0;
  if (counted_query(block, "\\", &fixed, &fixed_length)) printer.fixed(static_cast<const std::uint8_t*>(fixed));

  void* translations = nullptr;
  std::uint32_t translations_length = 0;
  if (!counted_query(block, "\\VarFileInfo\\Translation", &translations, &translations_length))
    translations_length = 0;
  printer.translations_begin();
  // Only whole entries: an incomplete last entry is not listed.
  for (std::uint32_t offset = 0; offset + 4 <= translations_length; offset += 4) {
    // The language id in the low 16 bits, the code page in the high 16 bits.
    const std::uint32_t translation = bytes::load_le32(static_cast<const std::uint8_t*>(translations) + offset);
    printer.translation(translation, language_display_name(static_cast<std::uint16_t>(translation & 0xFFFF)));
    char path[500];
    for (const char* key : string_info_keys) {
      std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation & 0xFFFF, translation >> 16,
                    key);
      void* value = nullptr;
      std::uint32_t value_length = 0;
      if (!counted_query(block, path, &value, &value_length) || value_length == 0) continue;
      // The reader delivers UTF-8, the console's character set: no conversion.
      const char* text = static_cast<const char*>(value);
      printer.string(key, text, std::strlen(text));
    }
    printer.translation_end();
  }
  printer.end();
}

struct VersionText {
  void none() { out_line("(no version info)"); }
  void no_memory() { out_line("(error on malloc"); }
  void fixed(const std::uint8_t* fixed) { report_fixed_file_info(fixed); }
  void translations_begin() {}
  void translation(std::uint32_t, const char* language_name) {
    char language[260];
    std::snprintf(language, sizeof language, "%s", language_name);
    out_text("- ");
    out_line(language);
  }
  void string(const char* key, const char* text, std::size_t length) {
    out_printf("  %-16s: ", key);
    out_file_text(text, length);
    out_char('\n');
  }
  void translation_end() {}
  void end() {}
};

constexpr FlagName file_flag_names[] = {
    {0x01, "VS_FF_DEBUG"},        {0x02, "VS_FF_PRERELEASE"},   {0x04, "VS_FF_PATCHED"},
    {0x08, "VS_FF_PRIVATEBUILD"}, {0x10, "VS_FF_INFOINFERRED"}, {0x20, "VS_FF_SPECIALBUILD"},
};

// "version_info": null without version information; else the fixed part
// (every field, and the texts that the report shows for them) and each
// translation with its string values by their keys.
struct VersionJson {
  JsonWriter& json;

  void none() { json.key("version_info").null(); }
  void no_memory() { json.key("version_info").begin_object().member_text("error", "(error on malloc").end_object(); }
  void fixed(const std::uint8_t* fixed) {
    if (!opened) open();
    using F = VS_FIXEDFILEINFO;
    json.key("VS_FIXEDFILEINFO").begin_object();
#define FIXED(f) json.member(#f, fixed_field(fixed, &F::f))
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
    const auto version_text = [&](std::uint32_t ms, std::uint32_t ls) {
      char text[64];
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
      return std::string(text);
    };
    json.member_text("file_version", version_text(fixed_field(fixed, &F::dwFileVersionMS),
                                                  fixed_field(fixed, &F::dwFileVersionLS)));
    json.member_text("product_version", version_text(fixed_field(fixed, &F::dwProductVersionMS),
                                                     fixed_field(fixed, &F::dwProductVersionLS)));
    json_flag_names(json, "file_flags_names", file_flag_names,
                    fixed_field(fixed, &F::dwFileFlags) & fixed_field(fixed, &F::dwFileFlagsMask));
    const std::uint32_t os = fixed_field(fixed, &F::dwFileOS);
    json.member_text("os_text", std::string(os_low_text(os)) + " on " + os_high_text(os));
    json.member_text("type_text", file_type_text(fixed_field(fixed, &F::dwFileType), fixed_field(fixed, &F::dwFileSubtype)));
    json.end_object();
  }
  void translations_begin() {
    if (!opened) open();
    json.key("translations").begin_array();
  }
  void translation(std::uint32_t translation, const char* language_name) {
    json.begin_object().member("translation", translation);
    json.member("language_id", translation & 0xFFFF).member("code_page", translation >> 16);
    json.member_text("language", language_name);
    json.key("strings").begin_object();
  }
  void string(const char* key, const char* text, std::size_t length) { json.file_text_member(key, text, length); }
  void translation_end() { json.end_object().end_object(); }
  void end() { json.end_array().end_object(); }

  void open() {
    json.key("version_info").begin_object();
    opened = true;
  }
  bool opened = false;
};

}  // namespace

void report_version_info(const std::uint8_t* file, std::size_t length) {
  VersionText text;
  walk_version_info(file, length, text);
}

void json_version_info(JsonWriter& json, const std::uint8_t* file, std::size_t length) {
  VersionJson printer{json};
  walk_version_info(file, length, printer);
}
