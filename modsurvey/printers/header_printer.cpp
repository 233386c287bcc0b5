// SPDX-License-Identifier: MIT
// The header report: what kind of file this is and, for a PE image, the file
// header with every flag in words and the optional header, one fact a line;
// in the JSON every field of both headers by its name in the format.
#include "header_printer.h"

#include <cstring>
#include <string_view>

#include "flag_table.h"
#include "json_report.h"
#include "line.h"
#include "output.h"
#include "time_text.h"

namespace {

using namespace pe;

// The file header's Characteristics. The text prints its lines in the order
// of `line`; IMAGE_FILE_LARGE_ADDRESS_AWARE, bit 0x0040 and
// IMAGE_FILE_BYTES_REVERSED_HI give no line, IMAGE_FILE_DLL is the DLL block.
constexpr FlagLine file_characteristics[] = {
    {IMAGE_FILE_RELOCS_STRIPPED, "IMAGE_FILE_RELOCS_STRIPPED", 3, "Relocation info %s\n", "stripped", "not stripped"},
    {IMAGE_FILE_EXECUTABLE_IMAGE, "IMAGE_FILE_EXECUTABLE_IMAGE", 11, "%s\n", "executable file", "object/library file"},
    {IMAGE_FILE_LINE_NUMS_STRIPPED, "IMAGE_FILE_LINE_NUMS_STRIPPED", 4, "Line nunbers %s\n", "stripped", "not stripped"},
    {IMAGE_FILE_LOCAL_SYMS_STRIPPED, "IMAGE_FILE_LOCAL_SYMS_STRIPPED", 5, "Local symbols %s\n", "stripped",
     "not stripped"},
    {IMAGE_FILE_AGGRESIVE_WS_TRIM, "IMAGE_FILE_AGGRESIVE_WS_TRIM", 10, "working set trimmed %s\n", "aggressively",
     "normaly"},
    {IMAGE_FILE_LARGE_ADDRESS_AWARE, "IMAGE_FILE_LARGE_ADDRESS_AWARE", 0, nullptr, nullptr, nullptr},
    {IMAGE_FILE_BYTES_REVERSED_LO, "IMAGE_FILE_BYTES_REVERSED_LO", 2, "Bytes of machine word are %s\n", "reversed",
     "not reversed"},
    {IMAGE_FILE_32BIT_MACHINE, "IMAGE_FILE_32BIT_MACHINE", 1, "  (%s32-bit-word machine)\n", "", "non-"},
    {IMAGE_FILE_DEBUG_STRIPPED, "IMAGE_FILE_DEBUG_STRIPPED", 6, "Debugging info %s\n", "stripped", "not stripped"},
    {IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP, "IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP", 7,
     "%s copy to swapfile if run from removable media\n", "must", "need not"},
    {IMAGE_FILE_NET_RUN_FROM_SWAP, "IMAGE_FILE_NET_RUN_FROM_SWAP", 8, "%s copy to swapfile if run from network\n",
     "must", "need not"},
    {IMAGE_FILE_SYSTEM, "IMAGE_FILE_SYSTEM", 12, "%s\n", "system file", "not a system file"},
    {IMAGE_FILE_DLL, "IMAGE_FILE_DLL", 0, nullptr, nullptr, nullptr},
    {IMAGE_FILE_UP_SYSTEM_ONLY, "IMAGE_FILE_UP_SYSTEM_ONLY", 9, "runs on %s\n", "UP machine only", "MP or UP machine"},
    {IMAGE_FILE_BYTES_REVERSED_HI, "IMAGE_FILE_BYTES_REVERSED_HI", 0, nullptr, nullptr, nullptr},
};

// DllCharacteristics. The low four bits are the library notification flags of
// early images, which the text prints for a DLL; the rest are those of
// today's images. The report has always called bit 0x0008
// (IMAGE_LIBRARY_THREAD_TERM) ProcDetach and bit 0x0002
// (IMAGE_LIBRARY_PROCESS_TERM) ThreadDetach, and scripts read these lines as
// they are.
constexpr FlagLine dll_characteristics[] = {
    {IMAGE_LIBRARY_PROCESS_INIT, "IMAGE_LIBRARY_PROCESS_INIT", 1, "  %snotify on ProcAttach\n", "", "do not "},
    {IMAGE_LIBRARY_PROCESS_TERM, "IMAGE_LIBRARY_PROCESS_TERM", 4, "  %snotify on ThreadDetach\n", "", "do not "},
    {IMAGE_LIBRARY_THREAD_INIT, "IMAGE_LIBRARY_THREAD_INIT", 2, "  %snotify on ThreadAttach\n", "", "do not "},
    {IMAGE_LIBRARY_THREAD_TERM, "IMAGE_LIBRARY_THREAD_TERM", 3, "  %snotify on ProcDetach\n", "", "do not "},
    {0x0020, "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA", 0, nullptr, nullptr, nullptr},
    {0x0040, "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", 0, nullptr, nullptr, nullptr},
    {0x0080, "IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY", 0, nullptr, nullptr, nullptr},
    {0x0100, "IMAGE_DLLCHARACTERISTICS_NX_COMPAT", 0, nullptr, nullptr, nullptr},
    {0x0200, "IMAGE_DLLCHARACTERISTICS_NO_ISOLATION", 0, nullptr, nullptr, nullptr},
    {0x0400, "IMAGE_DLLCHARACTERISTICS_NO_SEH", 0, nullptr, nullptr, nullptr},
    {0x0800, "IMAGE_DLLCHARACTERISTICS_NO_BIND", 0, nullptr, nullptr, nullptr},
    {0x1000, "IMAGE_DLLCHARACTERISTICS_APPCONTAINER", 0, nullptr, nullptr, nullptr},
    {0x2000, "IMAGE_DLLCHARACTERISTICS_WDM_DRIVER", 0, nullptr, nullptr, nullptr},
    {0x4000, "IMAGE_DLLCHARACTERISTICS_GUARD_CF", 0, nullptr, nullptr, nullptr},
    {0x8000, "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE", 0, nullptr, nullptr, nullptr},
};

// The machines by their IMAGE_FILE_MACHINE_* names. The text names the
// machines of its own list in every image, and those marked 64 in PE32+
// images only; any other machine is "unknown processor" there.
struct MachineName {
  std::uint16_t value;
  const char* format_name;
  const char* text;
  bool pe32plus_only;
};
constexpr MachineName machines[] = {
    {0x0000, "IMAGE_FILE_MACHINE_UNKNOWN", nullptr, false},
    {0x014C, "IMAGE_FILE_MACHINE_I386", "Intel 80386 processor", false},
    {0x014D, nullptr, "Intel 80486 processor", false},
    {0x014E, nullptr, "Intel Pentium processor", false},
    {0x0160, "IMAGE_FILE_MACHINE_R3000_BE", "R3000 (MIPS) processor, big endian", false},
    {0x0162, "IMAGE_FILE_MACHINE_R3000", "R3000 (MIPS) processor, little endian", false},
    {0x0166, "IMAGE_FILE_MACHINE_R4000", "R4000 (MIPS) processor, little endian", false},
    {0x0168, "IMAGE_FILE_MACHINE_R10000", "R10000 (MIPS) processor, little endian", false},
    {0x0169, "IMAGE_FILE_MACHINE_WCEMIPSV2", nullptr, false},
    {0x0184, "IMAGE_FILE_MACHINE_ALPHA", "DEC Alpha_AXP processor", false},
    {0x01A2, "IMAGE_FILE_MACHINE_SH3", nullptr, false},
    {0x01A3, "IMAGE_FILE_MACHINE_SH3DSP", nullptr, false},
    {0x01A4, "IMAGE_FILE_MACHINE_SH3E", nullptr, false},
    {0x01A6, "IMAGE_FILE_MACHINE_SH4", nullptr, false},
    {0x01A8, "IMAGE_FILE_MACHINE_SH5", nullptr, false},
    {0x01C0, "IMAGE_FILE_MACHINE_ARM", nullptr, false},
    {0x01C2, "IMAGE_FILE_MACHINE_THUMB", nullptr, false},
    {0x01C4, "IMAGE_FILE_MACHINE_ARMNT", nullptr, false},
    {0x01D3, "IMAGE_FILE_MACHINE_AM33", nullptr, false},
    {0x01F0, "IMAGE_FILE_MACHINE_POWERPC", "Power PC, little endian", false},
    {0x01F1, "IMAGE_FILE_MACHINE_POWERPCFP", nullptr, false},
    {0x01F2, "IMAGE_FILE_MACHINE_POWERPCBE", nullptr, false},
    {0x0200, "IMAGE_FILE_MACHINE_IA64", "Intel Itanium processor", true},
    {0x0266, "IMAGE_FILE_MACHINE_MIPS16", nullptr, false},
    {0x0284, "IMAGE_FILE_MACHINE_ALPHA64", nullptr, false},
    {0x0366, "IMAGE_FILE_MACHINE_MIPSFPU", nullptr, false},
    {0x0466, "IMAGE_FILE_MACHINE_MIPSFPU16", nullptr, false},
    {0x0520, "IMAGE_FILE_MACHINE_TRICORE", nullptr, false},
    {0x0CEF, "IMAGE_FILE_MACHINE_CEF", nullptr, false},
    {0x0EBC, "IMAGE_FILE_MACHINE_EBC", nullptr, false},
    {0x3A64, "IMAGE_FILE_MACHINE_CHPE_X86", nullptr, false},
    {0x5032, "IMAGE_FILE_MACHINE_RISCV32", nullptr, false},
    {0x5064, "IMAGE_FILE_MACHINE_RISCV64", nullptr, false},
    {0x5128, "IMAGE_FILE_MACHINE_RISCV128", nullptr, false},
    {0x6232, "IMAGE_FILE_MACHINE_LOONGARCH32", nullptr, false},
    {0x6264, "IMAGE_FILE_MACHINE_LOONGARCH64", nullptr, false},
    {0x8664, "IMAGE_FILE_MACHINE_AMD64", "AMD64 (x86-64) processor", true},
    {0x9041, "IMAGE_FILE_MACHINE_M32R", nullptr, false},
    {0xA641, "IMAGE_FILE_MACHINE_ARM64EC", nullptr, false},
    {0xA64E, "IMAGE_FILE_MACHINE_ARM64X", nullptr, false},
    {0xAA64, "IMAGE_FILE_MACHINE_ARM64", "ARM64 processor, little endian", true},
    {0xC0EE, "IMAGE_FILE_MACHINE_CEE", nullptr, false},
};

constexpr ValueName subsystems[] = {
    {0, "IMAGE_SUBSYSTEM_UNKNOWN", nullptr},
    {1, "IMAGE_SUBSYSTEM_NATIVE", "uses no subsystem"},
    {2, "IMAGE_SUBSYSTEM_WINDOWS_GUI", "uses Win32 graphical subsystem"},
    {3, "IMAGE_SUBSYSTEM_WINDOWS_CUI", "uses Win32 console subsystem"},
    {5, "IMAGE_SUBSYSTEM_OS2_CUI", "uses OS/2 console subsystem"},
    {7, "IMAGE_SUBSYSTEM_POSIX_CUI", "uses Posix console subsystem"},
    {8, "IMAGE_SUBSYSTEM_NATIVE_WINDOWS", nullptr},
    {9, "IMAGE_SUBSYSTEM_WINDOWS_CE_GUI", nullptr},
    {10, "IMAGE_SUBSYSTEM_EFI_APPLICATION", nullptr},
    {11, "IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER", nullptr},
    {12, "IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER", nullptr},
    {13, "IMAGE_SUBSYSTEM_EFI_ROM", nullptr},
    {14, "IMAGE_SUBSYSTEM_XBOX", nullptr},
    {16, "IMAGE_SUBSYSTEM_WINDOWS_BOOT_APPLICATION", nullptr},
};
constexpr const char* unknown_subsystem_text = "uses unknown subsystem";

constexpr const char* directory_format_names[directory_count] = {
    "IMAGE_DIRECTORY_ENTRY_EXPORT",       "IMAGE_DIRECTORY_ENTRY_IMPORT",       "IMAGE_DIRECTORY_ENTRY_RESOURCE",
    "IMAGE_DIRECTORY_ENTRY_EXCEPTION",    "IMAGE_DIRECTORY_ENTRY_SECURITY",     "IMAGE_DIRECTORY_ENTRY_BASERELOC",
    "IMAGE_DIRECTORY_ENTRY_DEBUG",        "IMAGE_DIRECTORY_ENTRY_COPYRIGHT",    "IMAGE_DIRECTORY_ENTRY_GLOBALPTR",
    "IMAGE_DIRECTORY_ENTRY_TLS",          "IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG",  "IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT",
    "IMAGE_DIRECTORY_ENTRY_IAT",          "IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT", "IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR",
    "reserved",
};

constexpr const char* not_mz_text = "unknown type of file";
constexpr const char* no_pe_header_text = "(no PE header, probably DOS executable)";

// The line for NT headers without the PE signature, by their first 16 bits.
const char* signature_text(std::uint32_t signature) {
  switch (signature & 0xFFFF) {
    case 0x454E: return "(Win16 or OS/2 signature)";
    case 0x454C: return "(Win16, OS/2 or VxD signature)";
    case 0x5A4D: return "(MS-DOS signature)";
    default: return "(unknown signature, probably MS-DOS)";
  }
}

const MachineName* find_machine(std::uint16_t machine) {
  for (const MachineName& row : machines) {
    if (row.value == machine) return &row;
  }
  return nullptr;
}

// The text's name of the machine, or null for a machine that it does not name.
const char* machine_text(const ImageHeaderRecord& headers) {
  const MachineName* row = find_machine(headers.file.Machine);
  if (row == nullptr || (row->pe32plus_only && !headers.optional.pe32plus)) return nullptr;
  return row->text;
}

const char* subsystem_text(std::uint64_t subsystem) {
  const ValueName* row = subsystem <= UINT32_MAX ? find_value(subsystems, static_cast<std::uint32_t>(subsystem)) : nullptr;
  return row != nullptr && row->text != nullptr ? row->text : unknown_subsystem_text;
}

// The rows of a flag table in the order of the text's lines (those with a
// line), worked out when the program is built.
template <std::size_t N>
struct LineOrder {
  std::size_t rows[N] = {};
  std::size_t count = 0;
};
template <std::size_t N>
constexpr LineOrder<N> line_order(const FlagLine (&table)[N]) {
  LineOrder<N> order;
  for (int line = 1;; ++line) {
    std::size_t found = N;
    for (std::size_t i = 0; i < N; ++i) {
      if (table[i].line == line) found = i;
    }
    if (found == N) return order;
    order.rows[order.count++] = found;
  }
}
constexpr LineOrder file_characteristic_lines = line_order(file_characteristics);
constexpr LineOrder dll_characteristic_lines = line_order(dll_characteristics);

// A text and its length, for the pieces of a line.
struct Piece {
  const char* text;
  std::size_t length;
};
Piece piece(const char* text) { return {text, std::strlen(text)}; }

// The format of a flag line holds one "%s" and no other conversion: the line
// is the text before it, the flag's word and the text after it.
template <std::size_t N>
void print_flag_lines(const FlagLine (&table)[N], const LineOrder<N>& order, std::uint32_t flags) {
  for (std::size_t i = 0; i < order.count; ++i) {
    const FlagLine& row = table[order.rows[i]];
    const char* conversion = std::strstr(row.format, "%s");
    const Piece word = piece((flags & row.bit) ? row.set : row.clear);
    const Piece rest = piece(conversion + 2);
    Line()
        .put(row.format, static_cast<std::size_t>(conversion - row.format))
        .put(word.text, word.length)
        .put(rest.text, rest.length)
        .done();
  }
}

}  // namespace

const char* directory_format_name(int index) { return directory_format_names[index]; }

void print_header_text(const ImageHeaderRecord& headers) {
  if (headers.kind == ImageKind::not_mz) return out_line(not_mz_text);
  if (headers.kind == ImageKind::no_pe_header) return out_line(no_pe_header_text);
  // The lines by hand (format.h), not through printf: the header report is
  // most of the formatting of a small file. Each comment gives the line's
  // printf format; "%ld" of a 32-bit long is "%d".
  // "DOS-stub: %d bytes\n"
  Line().put("DOS-stub: ").sdec(static_cast<std::int32_t>(headers.dos.e_lfanew)).put(" bytes").end();
  if (headers.kind == ImageKind::other_signature) return out_line(signature_text(headers.Signature));

  const FileHeaderRecord& file = headers.file;
  out_text("built for machine: ");
  if (const char* name = machine_text(headers)) {
    out_line(name);
  } else {
    Line().put("unknown processor: ").hex_zero(file.Machine, 4).end();  // "%04x\n"
  }

  print_flag_lines(file_characteristics, file_characteristic_lines, file.Characteristics);
  const OptionalHeaderRecord& o = headers.optional;
  if (file.Characteristics & IMAGE_FILE_DLL) {
    out_line("File is a DLL");
    print_flag_lines(dll_characteristics, dll_characteristic_lines, static_cast<std::uint32_t>(o.DllCharacteristics & 0xFF));
  } else {
    out_line("not a DLL");
  }

  // "%d entries in symbol table\n", "%d sections\n", "created (GMT): %s"
  Line().sdec(static_cast<std::int32_t>(file.NumberOfSymbols)).put(" entries in symbol table").end();
  Line().sdec(file.NumberOfSections).put(" sections").end();
  const TimeText created = time_text(file.TimeDateStamp);
  Line().put("created (GMT): ").put(created.text, std::strlen(created.text)).done();
  if (o.pe32plus) out_line("PE32+ image (64-bit optional header)");
  // "Linker version: %d.%d\n"
  Line()
      .put("Linker version: ")
      .sdec(static_cast<int>(o.MajorLinkerVersion))
      .put('.')
      .sdec(static_cast<int>(o.MinorLinkerVersion))
      .end();
  // ".text start: %#8llx, length: %6llu bytes\n"
  Line().put(".text start: ").hex_alternate(o.BaseOfCode, 8).put(", length: ").dec64(o.SizeOfCode, 6).put(" bytes").end();
  if (o.has_BaseOfData) {
    // ".data start: %#8llx, length: %6llu bytes\n"
    Line()
        .put(".data start: ")
        .hex_alternate(o.BaseOfData, 8)
        .put(", length: ")
        .dec64(o.SizeOfInitializedData, 6)
        .put(" bytes")
        .end();
  } else {
    // ".data start:      -/-, length: %6llu bytes\n"
    Line().put(".data start:      -/-, length: ").dec64(o.SizeOfInitializedData, 6).put(" bytes").end();
  }
  // ".bss  start:      -/-, length: %6llu bytes\n"
  Line().put(".bss  start:      -/-, length: ").dec64(o.SizeOfUninitializedData, 6).put(" bytes").end();
  // "execution starts at    %#8llx\n", "Preferred load base is %#8llx\n"
  Line().put("execution starts at    ").hex_alternate(o.AddressOfEntryPoint, 8).end();
  Line().put("Preferred load base is ").hex_alternate(o.ImageBase, 8).end();
  // "Image size in RAM: %llu KB\n"
  Line().put("Image size in RAM: ").dec64(o.SizeOfImage >> 10).put(" KB").end();
  // "Sections aligned to %llu bytes in RAM, %llu bytes in file\n"
  Line()
      .put("Sections aligned to ")
      .dec64(o.SectionAlignment)
      .put(" bytes in RAM, ")
      .dec64(o.FileAlignment)
      .put(" bytes in file")
      .end();
  // "Versions: NT %d.%d, Win32 %d.%d, App %d.%d\n": the second pair is the
  // subsystem version, stored after the image version.
  Line()
      .put("Versions: NT ")
      .sdec(static_cast<int>(o.MajorOperatingSystemVersion))
      .put('.')
      .sdec(static_cast<int>(o.MinorOperatingSystemVersion))
      .put(", Win32 ")
      .sdec(static_cast<int>(o.MajorSubsystemVersion))
      .put('.')
      .sdec(static_cast<int>(o.MinorSubsystemVersion))
      .put(", App ")
      .sdec(static_cast<int>(o.MajorImageVersion))
      .put('.')
      .sdec(static_cast<int>(o.MinorImageVersion))
      .end();
  Line().put("Checksum: 0x").hex_zero64(o.CheckSum, 8).end();  // "Checksum: 0x%08llx\n"
  out_line(subsystem_text(o.Subsystem));
  // "Stack: %3llu KB reserved, %3llu KB committed\n", and the same for the heap
  Line()
      .put("Stack: ")
      .dec64(o.SizeOfStackReserve >> 10, 3)
      .put(" KB reserved, ")
      .dec64(o.SizeOfStackCommit >> 10, 3)
      .put(" KB committed")
      .end();
  Line()
      .put("Heap:  ")
      .dec64(o.SizeOfHeapReserve >> 10, 3)
      .put(" KB reserved, ")
      .dec64(o.SizeOfHeapCommit >> 10, 3)
      .put(" KB committed")
      .end();
  // "Size of headers / offset to sections in file: %#x\n"
  Line()
      .put("Size of headers / offset to sections in file: ")
      .hex_alternate(static_cast<std::uint32_t>(o.SizeOfHeaders))
      .end();
}

// --- JSON -------------------------------------------------------------------

namespace {

// The optional header's fields in their order. A field that is 64 bits wide
// in PE32+ is a text "0x..." in both layouts (a reader that takes numbers as
// doubles would lose its low bits); BaseOfData is left out where the layout
// lacks it.
struct OptionalField {
  const char* name;
  std::uint64_t OptionalHeaderRecord::*field;
  bool wide;
};
#define FIELD(f) {#f, &OptionalHeaderRecord::f, false}
#define WIDE(f) {#f, &OptionalHeaderRecord::f, true}
constexpr OptionalField optional_fields[] = {
    FIELD(Magic), FIELD(MajorLinkerVersion), FIELD(MinorLinkerVersion), FIELD(SizeOfCode),
    FIELD(SizeOfInitializedData), FIELD(SizeOfUninitializedData), FIELD(AddressOfEntryPoint), FIELD(BaseOfCode),
    FIELD(BaseOfData), WIDE(ImageBase), FIELD(SectionAlignment), FIELD(FileAlignment),
    FIELD(MajorOperatingSystemVersion), FIELD(MinorOperatingSystemVersion), FIELD(MajorImageVersion),
    FIELD(MinorImageVersion), FIELD(MajorSubsystemVersion), FIELD(MinorSubsystemVersion), FIELD(Win32VersionValue),
    FIELD(SizeOfImage), FIELD(SizeOfHeaders), FIELD(CheckSum), FIELD(Subsystem), FIELD(DllCharacteristics),
    WIDE(SizeOfStackReserve), WIDE(SizeOfStackCommit), WIDE(SizeOfHeapReserve), WIDE(SizeOfHeapCommit),
    FIELD(LoaderFlags), FIELD(NumberOfRvaAndSizes),
};
#undef WIDE
#undef FIELD

// "0x" and the lower-case hexadecimal digits, without padding.
void hex_text_member(JsonWriter& json, const char* name, std::uint64_t value) {
  char text[18];
  char* p = text + sizeof text;
  do {
    *--p = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  *--p = 'x';
  *--p = '0';
  json.member_text(name, std::string_view(p, static_cast<std::size_t>(text + sizeof text - p)));
}

void json_file_header(JsonWriter& json, const ImageHeaderRecord& headers) {
  const FileHeaderRecord& file = headers.file;
  json.key("FileHeader");
  JsonObjectScope object(json);
  json.member("Machine", file.Machine);
  const MachineName* machine = find_machine(file.Machine);
  json.member_text_or_null("machine_name", machine != nullptr ? machine->format_name : nullptr);
  json.member_text_or_null("machine_text", machine_text(headers));
  json.member("NumberOfSections", file.NumberOfSections);
  json_time_stamp(json, "TimeDateStamp", "time_date_stamp_utc", file.TimeDateStamp);
  json.member("PointerToSymbolTable", file.PointerToSymbolTable);
  json.member("NumberOfSymbols", file.NumberOfSymbols);
  json.member("SizeOfOptionalHeader", file.SizeOfOptionalHeader);
  json.member("Characteristics", file.Characteristics);
  json_flag_names(json, "characteristics_names", file_characteristics, file.Characteristics);
}

void json_optional_header(JsonWriter& json, const ImageHeaderRecord& headers) {
  const OptionalHeaderRecord& o = headers.optional;
  json.key("OptionalHeader");
  JsonObjectScope object(json);
  for (const OptionalField& f : optional_fields) {
    if (f.field == &OptionalHeaderRecord::BaseOfData && !o.has_BaseOfData) continue;
    if (f.wide) {
      hex_text_member(json, f.name, o.*f.field);
    } else {
      json.member(f.name, o.*f.field);
    }
  }
  const ValueName* subsystem =
      o.Subsystem <= UINT32_MAX ? find_value(subsystems, static_cast<std::uint32_t>(o.Subsystem)) : nullptr;
  json.member_text_or_null("subsystem_name", subsystem != nullptr ? subsystem->format_name : nullptr);
  json.member_text("subsystem_text", subsystem_text(o.Subsystem));
  json_flag_names(json, "dll_characteristics_names", dll_characteristics,
                  static_cast<std::uint32_t>(o.DllCharacteristics));

  // The 16 entries as stored. The certificate table's holds a file offset,
  // not an address: whether the table lies inside the file is told.
  json.key("DataDirectory");
  JsonArrayScope entries(json);
  for (int i = 0; i < directory_count; ++i) {
    const DataDirectoryRecord& entry = o.DataDirectory[i];
    JsonObjectScope element(json);
    json.member("index", static_cast<std::uint32_t>(i)).member_text("name", directory_format_names[i]);
    json.member("VirtualAddress", entry.VirtualAddress).member("Size", entry.Size);
    if (i == IMAGE_DIRECTORY_ENTRY_SECURITY) {
      const std::uint32_t length = headers.file_size;
      const std::uint32_t address = entry.VirtualAddress;
      json.key("file_offset").boolean(true);
      json.key("in_file").boolean(address != 0 && address < length && entry.Size <= length - address);
    }
  }
}

}  // namespace

void print_header_json(JsonWriter& json, const ImageHeaderRecord& headers) {
  {
    json.key("DosHeader");
    JsonObjectScope dos(json);
    json.member("e_magic", headers.dos.e_magic);
    if (headers.kind != ImageKind::not_mz) json.member("e_lfanew", headers.dos.e_lfanew);
  }
  if (headers.kind == ImageKind::not_mz) {
    json.member_text("format", "unknown").member_text("format_text", not_mz_text);
    return;
  }
  if (headers.kind == ImageKind::no_pe_header) {
    json.member_text("format", "DOS").member_text("format_text", no_pe_header_text);
    return;
  }
  json.key("dos_stub_size").signed_number(static_cast<std::int32_t>(headers.dos.e_lfanew));
  json.member("Signature", headers.Signature);
  if (headers.kind == ImageKind::other_signature) {
    json.member_text("format", "other").member_text("format_text", signature_text(headers.Signature));
    return;
  }
  json.member_text("format", headers.optional.pe32plus ? "PE32+" : "PE32");
  json_file_header(json, headers);
  json_optional_header(json, headers);
}
