// SPDX-License-Identifier: MIT
// The header report: what kind of file this is and, for a PE image, the file
// header with every flag in words and the optional header, one fact a line.
// Then the directories that lie in the headers and the section table.
#include <cstdio>

#include "json_report.h"
#include "reports.h"
#include "nt_layout.h"
#include "output.h"
#include "time_text.h"
#include "walkers.h"

namespace {

using namespace pe;

// A row gives a line for either state of its bit, so a cleared flag is reported as well as a set
// one. The format is handed to printf with a single argument: it must hold exactly one "%s", and
// it must bring its own newline.
struct FlagLine {
  std::uint32_t bit;
  const char* format;  // one "%s", filled from set or clear
  const char* set;
  const char* clear;
};

// The file header's Characteristics, in the order in which they are printed.
// IMAGE_FILE_LARGE_ADDRESS_AWARE, bit 0x0040 and IMAGE_FILE_BYTES_REVERSED_HI
// give no line; IMAGE_FILE_DLL is the DLL block below.
constexpr FlagLine file_characteristics[] = {
    {IMAGE_FILE_32BIT_MACHINE, "  (%s32-bit-word machine)\n", "", "non-"},
    {IMAGE_FILE_BYTES_REVERSED_LO, "Bytes of machine word are %s\n", "reversed", "not reversed"},
    {IMAGE_FILE_RELOCS_STRIPPED, "Relocation info %s\n", "stripped", "not stripped"},
    {IMAGE_FILE_LINE_NUMS_STRIPPED, "Line nunbers %s\n", "stripped", "not stripped"},
    {IMAGE_FILE_LOCAL_SYMS_STRIPPED, "Local symbols %s\n", "stripped", "not stripped"},
    {IMAGE_FILE_DEBUG_STRIPPED, "Debugging info %s\n", "stripped", "not stripped"},
    {IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP, "%s copy to swapfile if run from removable media\n", "must", "need not"},
    {IMAGE_FILE_NET_RUN_FROM_SWAP, "%s copy to swapfile if run from network\n", "must", "need not"},
    {IMAGE_FILE_UP_SYSTEM_ONLY, "runs on %s\n", "UP machine only", "MP or UP machine"},
    {IMAGE_FILE_AGGRESIVE_WS_TRIM, "working set trimmed %s\n", "aggressively", "normaly"},
    {IMAGE_FILE_EXECUTABLE_IMAGE, "%s\n", "executable file", "object/library file"},
    {IMAGE_FILE_SYSTEM, "%s\n", "system file", "not a system file"},
};

// The low byte of DllCharacteristics, as the notification flags of a DLL.
// The report has always called bit 0x0008 (IMAGE_LIBRARY_THREAD_TERM)
// ProcDetach and bit 0x0002 (IMAGE_LIBRARY_PROCESS_TERM) ThreadDetach, and
// scripts read these lines as they are.
constexpr FlagLine dll_notifications[] = {
    {IMAGE_LIBRARY_PROCESS_INIT, "  %snotify on ProcAttach\n", "", "do not "},
    {IMAGE_LIBRARY_THREAD_INIT, "  %snotify on ThreadAttach\n", "", "do not "},
    {IMAGE_LIBRARY_THREAD_TERM, "  %snotify on ProcDetach\n", "", "do not "},
    {IMAGE_LIBRARY_PROCESS_TERM, "  %snotify on ThreadDetach\n", "", "do not "},
};

// Searched first for PE32 and PE32+ alike. The text report and the JSON's "machine_name" share
// these strings, so a change of wording shows in both outputs.
constexpr NamedValue machine_names[] = {
    {0x014C, "Intel 80386 processor"},
    {0x014D, "Intel 80486 processor"},
    {0x014E, "Intel Pentium processor"},
    {0x0160, "R3000 (MIPS) processor, big endian"},
    {0x0162, "R3000 (MIPS) processor, little endian"},
    {0x0166, "R4000 (MIPS) processor, little endian"},
    {0x0168, "R10000 (MIPS) processor, little endian"},
    {0x0184, "DEC Alpha_AXP processor"},
    {0x01F0, "Power PC, little endian"},
};

// The machines of 64-bit images, named for PE32+ images only.
constexpr NamedValue machine_names_64[] = {
    {0x8664, "AMD64 (x86-64) processor"},
    {0xAA64, "ARM64 processor, little endian"},
    {0x0200, "Intel Itanium processor"},
};

// Shorter than subsystem_format_names below: a value such as 10 has a format name in the JSON, but
// its text there and in the report is "uses unknown subsystem".
constexpr NamedValue subsystem_names[] = {
    {1, "uses no subsystem"},              // IMAGE_SUBSYSTEM_NATIVE
    {2, "uses Win32 graphical subsystem"},  // IMAGE_SUBSYSTEM_WINDOWS_GUI
    {3, "uses Win32 console subsystem"},    // IMAGE_SUBSYSTEM_WINDOWS_CUI
    {5, "uses OS/2 console subsystem"},     // IMAGE_SUBSYSTEM_OS2_CUI
    {7, "uses Posix console subsystem"},    // IMAGE_SUBSYSTEM_POSIX_CUI
};

// Prints one line for each row in table order, so the number of lines does not depend on the
// flags. With Characteristics 0x0102, the rows for 0x0100 and 0x0002 give "  (32-bit-word
// machine)" and "executable file", and the other rows print their clear word, such as "Relocation
// info not stripped".
template <std::size_t N>
void print_flag_lines(const FlagLine (&table)[N], std::uint32_t flags) {
  for (const FlagLine& row : table) out_printf(row.format, (flags & row.bit) ? row.set : row.clear);
}

// The machine's name, or null for a machine that the tables do not name.
const char* machine_name(const NtLayout& layout, std::uint16_t machine) {
  if (const char* name = name_of(machine_names, machine)) return name;
  // The 64-bit names need the PE32+ layout as well as the number: a PE32 image with machine 0x8664
  // gets null here, and the text report prints "unknown processor: 8664".
  return layout.kind == LayoutKind::pe32plus ? name_of(machine_names_64, machine) : nullptr;
}

// The line for NT headers without the PE signature, by their first 16 bits.
const char* signature_text(std::uint16_t signature) {
  // Each value is two ASCII letters read as a little-endian word: the bytes 4E 45 ("NE") load as
  // 0x454E, 4C 45 ("LE") as 0x454C and 4D 5A ("MZ") as 0x5A4D.
  switch (signature) {
    case 0x454E: return "(Win16 or OS/2 signature)";
    case 0x454C: return "(Win16, OS/2 or VxD signature)";
    case 0x5A4D: return "(MS-DOS signature)";
    default: return "(unknown signature, probably MS-DOS)";
  }
}

// Shared by report_image and json_image, so that both outputs describe such a file in the same
// words.
constexpr const char* not_mz_text = "unknown type of file";
constexpr const char* no_pe_header_text = "(no PE header, probably DOS executable)";

}  // namespace

// Prints the report in stages. classify_image decides how far it goes: a file that is not MZ, or
// has no PE header, gets a single line; another signature gets the stub size and its signature
// line; the rest get the full header, followed by directories and sections.
void report_image(const std::uint8_t* base) {
  const ImageFacts facts = classify_image(base);
  if (facts.kind == ImageKind::not_mz) return out_line(not_mz_text);
  if (facts.kind == ImageKind::no_pe_header) return out_line(no_pe_header_text);
  // The NT header pointer and the layout are taken up only after the two kinds without NT headers
  // have returned.
  const std::uint32_t e_lfanew = facts.e_lfanew;
  const std::uint8_t* nt = facts.nt;
  const NtLayout& layout = *facts.layout;
  // "%ld" of a 32-bit long.
  out_printf("DOS-stub: %d bytes\n", static_cast<std::int32_t>(e_lfanew));

  // This return comes after the DOS-stub line, so a file with another signature still reports its
  // stub size, as it does in the JSON.
  if (facts.kind == ImageKind::other_signature) return out_line(signature_text(load_u16(nt)));

  // The file header has the same shape in PE32 and PE32+, so its fields are read through the
  // structure's members. Those of the optional header differ in place and width and go through the
  // layout.
  const std::uint8_t* file_header = nt + nt_file_header;
  const std::uint16_t machine = load_field(file_header, &IMAGE_FILE_HEADER::Machine);
  out_text("built for machine: ");
  if (const char* name = machine_name(layout, machine)) {
    out_line(name);
  } else {
    // The raw number is printed so that an unnamed machine can still be told: four hex digits,
    // without a 0x prefix.
    out_printf("unknown processor: %04x\n", machine);
  }

  const std::uint16_t characteristics = load_field(file_header, &IMAGE_FILE_HEADER::Characteristics);
  print_flag_lines(file_characteristics, characteristics);
  // The notification lines depend on the DLL bit. For any other image the text leaves
  // DllCharacteristics out, while the JSON gives it for each PE image.
  if (characteristics & IMAGE_FILE_DLL) {
    out_line("File is a DLL");
    print_flag_lines(dll_notifications, load_nt(nt, layout.DllCharacteristics) & 0xFF);
  } else {
    out_line("not a DLL");
  }

  // Widens each field to unsigned long long, so that one printf format serves the 4-byte fields of
  // PE32 and the 8-byte fields of PE32+. A field printed with "%d" must be cast back to int, since
  // a variadic argument has to match its format.
  const auto field = [nt](NtField f) { return static_cast<unsigned long long>(load_nt(nt, f)); };
  // The count is stored unsigned but shown as a signed 32-bit number: 0xFFFFFFFF prints as -1.
  out_printf("%d entries in symbol table\n",
             static_cast<std::int32_t>(load_field(file_header, &IMAGE_FILE_HEADER::NumberOfSymbols)));
  out_printf("%d sections\n", load_field(file_header, &IMAGE_FILE_HEADER::NumberOfSections));
  // The format has no newline: the time text must bring the end of the line, or the next fact
  // would run on behind it.
  out_printf("created (GMT): %s", time_text(load_field(file_header, &IMAGE_FILE_HEADER::TimeDateStamp)).text);
  if (layout.kind == LayoutKind::pe32plus) out_line("PE32+ image (64-bit optional header)");
  out_printf("Linker version: %d.%d\n", static_cast<int>(field(layout.MajorLinkerVersion)),
             static_cast<int>(field(layout.MinorLinkerVersion)));
  // The width of 8 counts the "0x" too, so 0x1000 is padded with two spaces. Zero prints as a bare
  // 0, because "#" adds no prefix to it.
  out_printf(".text start: %#8llx, length: %6llu bytes\n", field(layout.BaseOfCode), field(layout.SizeOfCode));
  // Asks whether the field is there rather than which layout this is. Without a start address the
  // line keeps its shape, with "-/-" in that column and the length still given.
  if (layout.BaseOfData.present()) {
    out_printf(".data start: %#8llx, length: %6llu bytes\n", field(layout.BaseOfData),
               field(layout.SizeOfInitializedData));
  } else {
    out_printf(".data start:      -/-, length: %6llu bytes\n", field(layout.SizeOfInitializedData));
  }
  // The optional header stores a size for uninitialized data but no start address, so "-/-" is
  // fixed text here.
  out_printf(".bss  start:      -/-, length: %6llu bytes\n", field(layout.SizeOfUninitializedData));
  out_printf("execution starts at    %#8llx\n", field(layout.AddressOfEntryPoint));
  out_printf("Preferred load base is %#8llx\n", field(layout.ImageBase));
  // The shift divides by 1024 and rounds down: 0x5400 (21504) bytes print as 21 KB, and anything
  // below 1024 prints as 0.
  out_printf("Image size in RAM: %llu KB\n", field(layout.SizeOfImage) >> 10);
  out_printf("Sections aligned to %llu bytes in RAM, %llu bytes in file\n", field(layout.SectionAlignment),
             field(layout.FileAlignment));
  // The second pair is the subsystem version, stored after the image version.
  out_printf("Versions: NT %d.%d, Win32 %d.%d, App %d.%d\n",
             static_cast<int>(field(layout.MajorOperatingSystemVersion)),
             static_cast<int>(field(layout.MinorOperatingSystemVersion)),
             static_cast<int>(field(layout.MajorSubsystemVersion)),
             static_cast<int>(field(layout.MinorSubsystemVersion)),
             static_cast<int>(field(layout.MajorImageVersion)), static_cast<int>(field(layout.MinorImageVersion)));
  // Padded with zeros to eight digits: 0x1A2B prints as 0x00001a2b.
  out_printf("Checksum: 0x%08llx\n", field(layout.CheckSum));

  const char* subsystem = name_of(subsystem_names, static_cast<std::uint32_t>(field(layout.Subsystem)));
  out_line(subsystem ? subsystem : "uses unknown subsystem");

  // Sizes in KB, rounded down: the common reserve of 0x100000 bytes prints as 1024, a commit of
  // 0x1000 as "  4".
  out_printf("Stack: %3llu KB reserved, %3llu KB committed\n", field(layout.SizeOfStackReserve) >> 10,
             field(layout.SizeOfStackCommit) >> 10);
  out_printf("Heap:  %3llu KB reserved, %3llu KB committed\n", field(layout.SizeOfHeapReserve) >> 10,
             field(layout.SizeOfHeapCommit) >> 10);
  // SizeOfHeaders is a 32-bit field in both layouts, so the cast back from the widened value loses
  // nothing.
  const std::uint32_t size_of_headers = static_cast<std::uint32_t>(field(layout.SizeOfHeaders));
  out_printf("Size of headers / offset to sections in file: %#x\n", size_of_headers);

  const ImageHeaders image{base, nt, layout};
  // The headers are a region that starts at address 0, so a directory's offset in it equals its
  // address. A directory that lies in a section is not announced by this call.
  report_directories(image, Region{base, 0, size_of_headers}, 0);
  report_sections(image);
}

// --- JSON -------------------------------------------------------------------

namespace {

// In bit order, and fuller than the text's table: it also names the large-address, DLL and
// BYTES_REVERSED_HI flags. Bit 0x0040 has no name here either, and shows only in the number.
constexpr FlagName file_characteristic_names[] = {
    {IMAGE_FILE_RELOCS_STRIPPED, "IMAGE_FILE_RELOCS_STRIPPED"},
    {IMAGE_FILE_EXECUTABLE_IMAGE, "IMAGE_FILE_EXECUTABLE_IMAGE"},
    {IMAGE_FILE_LINE_NUMS_STRIPPED, "IMAGE_FILE_LINE_NUMS_STRIPPED"},
    {IMAGE_FILE_LOCAL_SYMS_STRIPPED, "IMAGE_FILE_LOCAL_SYMS_STRIPPED"},
    {IMAGE_FILE_AGGRESIVE_WS_TRIM, "IMAGE_FILE_AGGRESIVE_WS_TRIM"},
    {IMAGE_FILE_LARGE_ADDRESS_AWARE, "IMAGE_FILE_LARGE_ADDRESS_AWARE"},
    {IMAGE_FILE_BYTES_REVERSED_LO, "IMAGE_FILE_BYTES_REVERSED_LO"},
    {IMAGE_FILE_32BIT_MACHINE, "IMAGE_FILE_32BIT_MACHINE"},
    {IMAGE_FILE_DEBUG_STRIPPED, "IMAGE_FILE_DEBUG_STRIPPED"},
    {IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP, "IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP"},
    {IMAGE_FILE_NET_RUN_FROM_SWAP, "IMAGE_FILE_NET_RUN_FROM_SWAP"},
    {IMAGE_FILE_SYSTEM, "IMAGE_FILE_SYSTEM"},
    {IMAGE_FILE_DLL, "IMAGE_FILE_DLL"},
    {IMAGE_FILE_UP_SYSTEM_ONLY, "IMAGE_FILE_UP_SYSTEM_ONLY"},
    {IMAGE_FILE_BYTES_REVERSED_HI, "IMAGE_FILE_BYTES_REVERSED_HI"},
};

// The low four bits are the library notification flags of early images, the
// rest those of today's images.
constexpr FlagName dll_characteristic_names[] = {
    {IMAGE_LIBRARY_PROCESS_INIT, "IMAGE_LIBRARY_PROCESS_INIT"},
    {IMAGE_LIBRARY_PROCESS_TERM, "IMAGE_LIBRARY_PROCESS_TERM"},
    {IMAGE_LIBRARY_THREAD_INIT, "IMAGE_LIBRARY_THREAD_INIT"},
    {IMAGE_LIBRARY_THREAD_TERM, "IMAGE_LIBRARY_THREAD_TERM"},
    {0x0020, "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"},
    {0x0040, "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"},
    {0x0080, "IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY"},
    {0x0100, "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"},
    {0x0200, "IMAGE_DLLCHARACTERISTICS_NO_ISOLATION"},
    {0x0400, "IMAGE_DLLCHARACTERISTICS_NO_SEH"},
    {0x0800, "IMAGE_DLLCHARACTERISTICS_NO_BIND"},
    {0x1000, "IMAGE_DLLCHARACTERISTICS_APPCONTAINER"},
    {0x2000, "IMAGE_DLLCHARACTERISTICS_WDM_DRIVER"},
    {0x4000, "IMAGE_DLLCHARACTERISTICS_GUARD_CF"},
    {0x8000, "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"},
};

// The values 4, 6 and 15 have no row, so name_of finds no name for them; the number itself is
// still written among the optional header's fields.
constexpr NamedValue subsystem_format_names[] = {
    {0, "IMAGE_SUBSYSTEM_UNKNOWN"},
    {1, "IMAGE_SUBSYSTEM_NATIVE"},
    {2, "IMAGE_SUBSYSTEM_WINDOWS_GUI"},
    {3, "IMAGE_SUBSYSTEM_WINDOWS_CUI"},
    {5, "IMAGE_SUBSYSTEM_OS2_CUI"},
    {7, "IMAGE_SUBSYSTEM_POSIX_CUI"},
    {8, "IMAGE_SUBSYSTEM_NATIVE_WINDOWS"},
    {9, "IMAGE_SUBSYSTEM_WINDOWS_CE_GUI"},
    {10, "IMAGE_SUBSYSTEM_EFI_APPLICATION"},
    {11, "IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER"},
    {12, "IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER"},
    {13, "IMAGE_SUBSYSTEM_EFI_ROM"},
    {14, "IMAGE_SUBSYSTEM_XBOX"},
    {16, "IMAGE_SUBSYSTEM_WINDOWS_BOOT_APPLICATION"},
};

// The optional header's fields in their order; a field that the layout
// lacks (BaseOfData in PE32+) is left out.
struct OptionalField {
  const char* name;
  // A pointer to a member of NtLayout, applied to the file's own layout at run time, so that one
  // table serves PE32 and PE32+.
  NtField NtLayout::*field;
};
// Makes the JSON key and the member pointer from the same word, so the two cannot drift apart.
// Renaming a member of NtLayout therefore renames a key in the output.
#define FIELD(f) {#f, &NtLayout::f}
constexpr OptionalField optional_fields[] = {
    FIELD(Magic), FIELD(MajorLinkerVersion), FIELD(MinorLinkerVersion), FIELD(SizeOfCode),
    FIELD(SizeOfInitializedData), FIELD(SizeOfUninitializedData), FIELD(AddressOfEntryPoint), FIELD(BaseOfCode),
    FIELD(BaseOfData), FIELD(ImageBase), FIELD(SectionAlignment), FIELD(FileAlignment),
    FIELD(MajorOperatingSystemVersion), FIELD(MinorOperatingSystemVersion), FIELD(MajorImageVersion),
    FIELD(MinorImageVersion), FIELD(MajorSubsystemVersion), FIELD(MinorSubsystemVersion), FIELD(Win32VersionValue),
    FIELD(SizeOfImage), FIELD(SizeOfHeaders), FIELD(CheckSum), FIELD(Subsystem), FIELD(DllCharacteristics),
    FIELD(SizeOfStackReserve), FIELD(SizeOfStackCommit), FIELD(SizeOfHeapReserve), FIELD(SizeOfHeapCommit),
    FIELD(LoaderFlags), FIELD(NumberOfRvaAndSizes),
};
#undef FIELD

// Indexed by directory number, so the order is fixed. A name left out would not stop the build:
// the later names would move up and the last entry would be null.
constexpr const char* directory_format_names[directory_count] = {
    "IMAGE_DIRECTORY_ENTRY_EXPORT",       "IMAGE_DIRECTORY_ENTRY_IMPORT",       "IMAGE_DIRECTORY_ENTRY_RESOURCE",
    "IMAGE_DIRECTORY_ENTRY_EXCEPTION",    "IMAGE_DIRECTORY_ENTRY_SECURITY",     "IMAGE_DIRECTORY_ENTRY_BASERELOC",
    "IMAGE_DIRECTORY_ENTRY_DEBUG",        "IMAGE_DIRECTORY_ENTRY_COPYRIGHT",    "IMAGE_DIRECTORY_ENTRY_GLOBALPTR",
    "IMAGE_DIRECTORY_ENTRY_TLS",          "IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG",  "IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT",
    "IMAGE_DIRECTORY_ENTRY_IAT",          "IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT", "IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR",
    "reserved",
};

// Writes the stored numbers, with names beside those that have them. A machine or flag without a
// name can still be read from its number.
void json_file_header(JsonWriter& json, const NtLayout& layout, const std::uint8_t* file_header) {
  json.key("FileHeader").begin_object();
  const std::uint16_t machine = load_field(file_header, &IMAGE_FILE_HEADER::Machine);
  json.member("Machine", machine);
  json.member_text_or_null("machine_name", machine_name(layout, machine));
  json.member("NumberOfSections", load_field(file_header, &IMAGE_FILE_HEADER::NumberOfSections));
  json_time_stamp(json, "TimeDateStamp", "time_date_stamp_utc",
                  load_field(file_header, &IMAGE_FILE_HEADER::TimeDateStamp));
  json.member("PointerToSymbolTable", load_field(file_header, &IMAGE_FILE_HEADER::PointerToSymbolTable));
  json.member("NumberOfSymbols", load_field(file_header, &IMAGE_FILE_HEADER::NumberOfSymbols));
  json.member("SizeOfOptionalHeader", load_field(file_header, &IMAGE_FILE_HEADER::SizeOfOptionalHeader));
  const std::uint16_t characteristics = load_field(file_header, &IMAGE_FILE_HEADER::Characteristics);
  json.member("Characteristics", characteristics);
  json_flag_names(json, "characteristics_names", file_characteristic_names, characteristics);
  json.end_object();
}

// Writes the stored fields in table order, then the names derived from Subsystem and
// DllCharacteristics, then the data directories.
void json_optional_header(JsonWriter& json, const NtLayout& layout, const std::uint8_t* nt) {
  json.key("OptionalHeader").begin_object();
  for (const OptionalField& f : optional_fields) {
    // The dot binds tighter than ".*", so this reads f.field first and then applies it to the
    // layout.
    const NtField field = layout.*f.field;
    // The test must come before the load, since an absent field has no place in the header. Its
    // key is missing from the output, not null.
    if (field.present()) json.member(f.name, load_nt(nt, field));
  }
  const std::uint32_t subsystem = static_cast<std::uint32_t>(load_nt(nt, layout.Subsystem));
  json.member_text_or_null("subsystem_name", name_of(subsystem_format_names, subsystem));
  const char* subsystem_line = name_of(subsystem_names, subsystem);
  json.member_text("subsystem_text", subsystem_line ? subsystem_line : "uses unknown subsystem");
  json_flag_names(json, "dll_characteristics_names", dll_characteristic_names,
                  static_cast<std::uint32_t>(load_nt(nt, layout.DllCharacteristics)));

  // The 16 entries as stored. The certificate table's holds a file offset,
  // not an address: whether the table lies inside the file is told.
  json.key("DataDirectory").begin_array();
  // The offset counts from the NT headers, not from the optional header: in PE32 the entries start
  // at 4 + 20 + 96 = 120.
  const std::uint8_t* entries = nt + layout.data_directories;
  // All the entries are written whatever NumberOfRvaAndSizes says; that count appears among the
  // fields above for a reader to compare.
  for (int i = 0; i < directory_count; ++i) {
    const std::uint8_t* entry = entries + sizeof(IMAGE_DATA_DIRECTORY) * i;
    const std::uint32_t address = load_field(entry, &IMAGE_DATA_DIRECTORY::VirtualAddress);
    const std::uint32_t size = load_field(entry, &IMAGE_DATA_DIRECTORY::Size);
    json.begin_object().member("index", static_cast<std::uint32_t>(i)).member_text("name", directory_format_names[i]);
    json.member("VirtualAddress", address).member("Size", size);
    if (i == IMAGE_DIRECTORY_ENTRY_SECURITY) {
      const std::uint32_t length = view_size();
      json.key("file_offset").boolean(true);
      // The order matters: once address is known to be below length, the subtraction cannot wrap,
      // whereas address + size could overflow 32 bits. With length 0x5000 and address 0x4800, a
      // size of 0x800 fits exactly and 0x801 does not. An address of 0 gives false, even with a
      // size of 0.
      json.key("in_file").boolean(address != 0 && address < length && size <= length - address);
    }
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

}  // namespace

// Gives the directory locator access to the table, which is local to this file. The index is not
// checked: it must be from 0 to directory_count - 1.
const char* directory_format_name(int index) { return directory_format_names[index]; }

// Adds its members to an object that the caller has opened and will close. Each way out has
// written "format" first, so a reader can tell from it which other members to expect.
void json_image(JsonWriter& json, const std::uint8_t* base) {
  const ImageFacts facts = classify_image(base);
  json.key("DosHeader").begin_object().member("e_magic", facts.e_magic);
  // Without the MZ mark there is no DOS header to take the offset from; e_magic is written in
  // either case and shows what stood there.
  if (facts.kind != ImageKind::not_mz) json.member("e_lfanew", facts.e_lfanew);
  json.end_object();
  if (facts.kind == ImageKind::not_mz) {
    json.member_text("format", "unknown").member_text("format_text", not_mz_text);
    return;
  }
  if (facts.kind == ImageKind::no_pe_header) {
    json.member_text("format", "DOS").member_text("format_text", no_pe_header_text);
    return;
  }
  // Signed, to agree with the text's "%d": an e_lfanew of 0xFFFFFFF0 gives -16 here, beside the
  // stored value in DosHeader.
  json.key("dos_stub_size").signed_number(static_cast<std::int32_t>(facts.e_lfanew));
  const std::uint8_t* nt = facts.nt;
  // The whole 32-bit signature, while signature_text below judges by its low 16 bits alone.
  json.member("Signature", load_field(nt, &IMAGE_NT_HEADERS32::Signature));
  if (facts.kind == ImageKind::other_signature) {
    json.member_text("format", "other").member_text("format_text", signature_text(load_u16(nt)));
    return;
  }
  const NtLayout& layout = *facts.layout;
  json.member_text("format", layout.kind == LayoutKind::pe32plus ? "PE32+" : "PE32");
  json_file_header(json, layout, nt + nt_file_header);
  json_optional_header(json, layout, nt);
  const ImageHeaders image{base, nt, layout};
  // Sections come before directories here, the reverse of the text's order for the headers.
  // json_directories then gathers the directories of the headers and of each section into one
  // list.
  json_sections(json, image);
  json_directories(json, image);
}
