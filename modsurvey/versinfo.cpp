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

#include "bytes.h"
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

}  // namespace

// The twelve string values of one translation (language id in the low 16 bits,
// code page in the high 16 bits) that the block holds.
void report_string_file_info(void* block, std::uint32_t translation) {
  char path[500];
  for (const char* key : string_info_keys) {
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation & 0xFFFF, translation >> 16,
                  key);
    void* value = nullptr;
    std::uint32_t length = 0;
    if (!counted_query(block, path, &value, &length) || length == 0) continue;
    // The reader delivers UTF-8, the console's character set: no conversion.
    out_printf("  %-16s: ", key);
    const char* text = static_cast<const char*>(value);
    out_file_text(text, std::strlen(text));
    out_char('\n');
  }
}

void report_version_info(const std::uint8_t* file, std::size_t length) {
  const std::uint32_t size = version_info_size(file, length);
  if (size == 0) {
    out_line("(no version info)");
    return;
  }
  // Freed also when the report is cut short (ReportCut unwinds through here).
  const std::unique_ptr<void, void (*)(void*)> owned(std::malloc(size), std::free);
  void* block = owned.get();
  if (block == nullptr) {
    out_line("(error on malloc");
    return;
  }
  version_info_fill(file, length, size, block);

  void* fixed = nullptr;
  std::uint32_t fixed_length = 0;
  if (counted_query(block, "\\", &fixed, &fixed_length)) report_fixed_file_info(static_cast<const std::uint8_t*>(fixed));

  void* translations = nullptr;
  std::uint32_t translations_length = 0;
  if (!counted_query(block, "\\VarFileInfo\\Translation", &translations, &translations_length))
    translations_length = 0;
  char language[260];
  // Only whole entries: an incomplete last entry is not listed.
  for (std::uint32_t offset = 0; offset + 4 <= translations_length; offset += 4) {
    const std::uint32_t translation = bytes::load_le32(static_cast<const std::uint8_t*>(translations) + offset);
    std::snprintf(language, sizeof language, "%s",
                  language_display_name(static_cast<std::uint16_t>(translation & 0xFFFF)));
    out_text("- ");
    out_line(language);
    report_string_file_info(block, translation);
  }
}
