// SPDX-License-Identifier: MIT
// modsurvey: the command line and file loop, the header report, the section
// table report and the directory locator. The directory reports themselves
// live in files of their own, one per kind of directory.
#include "modsurvey.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "output.h"
#include "pe_format.h"
#include "platform.h"
#include "program_text.h"
#include "time_text.h"

int show_relocations = 0;

void report_failure(const char* text) {
  out_end_line();
  out_line(text);
}

namespace {

struct FlagLine {
  std::uint32_t bit;
  const char* format;  // one "%s", filled from set or clear
  const char* set;
  const char* clear;
};

// The file header's Characteristics, in the order in which they are printed.
constexpr FlagLine file_characteristics[] = {
    {0x0100, "  (%s32-bit-word machine)\n", "", "non-"},
    {0x0080, "Bytes of machine word are %s\n", "reversed", "not reversed"},
    {0x0001, "Relocation info %s\n", "stripped", "not stripped"},
    {0x0004, "Line nunbers %s\n", "stripped", "not stripped"},
    {0x0008, "Local symbols %s\n", "stripped", "not stripped"},
    {0x0200, "Debugging info %s\n", "stripped", "not stripped"},
    {0x0400, "%s copy to swapfile if run from removable media\n", "must", "need not"},
    {0x0800, "%s copy to swapfile if run from network\n", "must", "need not"},
    {0x4000, "runs on %s\n", "UP machine only", "MP or UP machine"},
    {0x0010, "working set trimmed %s\n", "aggressively", "normaly"},
    {0x0002, "%s\n", "executable file", "object/library file"},
    {0x1000, "%s\n", "system file", "not a system file"},
};

// The low byte of DllCharacteristics, as the notification flags of a DLL.
constexpr FlagLine dll_notifications[] = {
    {0x0001, "  %snotify on ProcAttach\n", "", "do not "},
    {0x0004, "  %snotify on ThreadAttach\n", "", "do not "},
    {0x0008, "  %snotify on ProcDetach\n", "", "do not "},
    {0x0002, "  %snotify on ThreadDetach\n", "", "do not "},
};

struct NamedValue {
  std::uint32_t value;
  const char* text;
};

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

constexpr NamedValue subsystem_names[] = {
    {1, "uses no subsystem"},
    {2, "uses Win32 graphical subsystem"},
    {3, "uses Win32 console subsystem"},
    {5, "uses OS/2 console subsystem"},
    {7, "uses Posix console subsystem"},
};

// Section Characteristics before the alignment line, then after it.
constexpr NamedValue section_flags_before_alignment[] = {
    {0x00000020, "    contains code"},
    {0x00000040, "    contains initialized data"},
    {0x00000080, "    contains uninitialized data"},
    {0x00000200, "    contains comments / information"},
    {0x00000800, "    contents will not become part of image"},
    {0x00001000, "    contents is COMDAT (common block data, packaged functions)"},
    {0x00008000, "    ? far data ?"},
    {0x00020000, "    purgeable"},  // the format gives this bit two names
    {0x00020000, "    ? 16-bit-section ?"},
    {0x00040000, "    locked in memory"},
    {0x00080000, "    preload"},
};

constexpr NamedValue section_flags_after_alignment[] = {
    {0x01000000, "    contains extended relocations"},
    {0x02000000, "    can be discarded"},
    {0x04000000, "    is not cachable"},
    {0x08000000, "    is not pageable"},
    {0x10000000, "    is shareable"},
    {0x20000000, "    is executable"},
    {0x40000000, "    is readable"},
    {0x80000000, "    is writeable"},
};

// By bits 20 to 22 of the section Characteristics.
constexpr const char* section_alignments[] = {
    "    default alignment (16 bytes)", "    1-byte-alignment",  "    2-byte-alignment",
    "    4-byte-alignment",             "    8-byte-alignment",  "    16-byte-alignment",
    "    32-byte-alignment",            "    64-byte-alignment",
};

template <std::size_t N>
const char* name_of(const NamedValue (&table)[N], std::uint32_t value) {
  for (const NamedValue& row : table) {
    if (row.value == value) return row.text;
  }
  return nullptr;
}

template <std::size_t N>
void print_flag_lines(const FlagLine (&table)[N], std::uint32_t flags) {
  for (const FlagLine& row : table) out_printf(row.format, (flags & row.bit) ? row.set : row.clear);
}

template <std::size_t N>
void print_set_flags(const NamedValue (&table)[N], std::uint32_t flags) {
  for (const NamedValue& row : table) {
    if (flags & row.value) out_line(row.text);
  }
}

// The n bytes from p, at most `limit` of them and ending early at a zero
// byte, and never past the end of the view: the "%.*s" of a text in the file.
void print_bounded_text(const std::uint8_t* p, std::size_t limit) {
  std::size_t n = readable_bytes(p);
  if (limit < n) n = limit;
  if (n == 0) return;
  if (const void* zero = std::memchr(p, 0, n)) n = static_cast<const std::uint8_t*>(zero) - p;
  out_file_text(reinterpret_cast<const char*>(p), n);
}

}  // namespace

void report_image(const std::uint8_t* base) {
  if (dos_e_magic(base) != pe::mz_magic) {
    out_line("unknown type of file");
    return;
  }
  const std::uint32_t e_lfanew = dos_e_lfanew(base);
  const std::uint8_t* nt = advance(base, e_lfanew);
  if (!is_readable(nt, pe::nt_headers_size)) {
    out_line("(no PE header, probably DOS executable)");
    return;
  }
  // "%ld" of a 32-bit long.
  out_printf("DOS-stub: %d bytes\n", static_cast<std::int32_t>(e_lfanew));

  if (load_u32(nt + pe::nt_signature) != pe::pe_signature) {
    switch (load_u16(nt + pe::nt_signature)) {
      case 0x454E: out_line("(Win16 or OS/2 signature)"); break;
      case 0x454C: out_line("(Win16, OS/2 or VxD signature)"); break;
      case 0x5A4D: out_line("(MS-DOS signature)"); break;
      default: out_line("(unknown signature, probably MS-DOS)"); break;
    }
    return;
  }

  const std::uint16_t machine = load_u16(nt + pe::fh_machine);
  out_text("built for machine: ");
  if (const char* name = name_of(machine_names, machine)) {
    out_line(name);
  } else {
    out_printf("unknown processor: %04x\n", machine);
  }

  const std::uint16_t characteristics = load_u16(nt + pe::fh_characteristics);
  print_flag_lines(file_characteristics, characteristics);
  if (characteristics & 0x2000) {
    out_line("File is a DLL");
    print_flag_lines(dll_notifications, nt[pe::oh_dll_characteristics]);
  } else {
    out_line("not a DLL");
  }

  out_printf("%d entries in symbol table\n", static_cast<std::int32_t>(load_u32(nt + pe::fh_number_of_symbols)));
  out_printf("%d sections\n", load_u16(nt + pe::fh_number_of_sections));
  out_printf("created (GMT): %s", time_text(load_u32(nt + pe::fh_time_date_stamp)).text);
  out_printf("Linker version: %d.%d\n", nt[pe::oh_major_linker_version], nt[pe::oh_minor_linker_version]);
  out_printf(".text start: %#8x, length: %6u bytes\n", load_u32(nt + pe::oh_base_of_code),
             load_u32(nt + pe::oh_size_of_code));
  out_printf(".data start: %#8x, length: %6u bytes\n", load_u32(nt + pe::oh_base_of_data),
             load_u32(nt + pe::oh_size_of_initialized_data));
  out_printf(".bss  start:      -/-, length: %6u bytes\n", load_u32(nt + pe::oh_size_of_uninitialized_data));
  out_printf("execution starts at    %#8x\n", load_u32(nt + pe::oh_address_of_entry_point));
  out_printf("Preferred load base is %#8x\n", load_u32(nt + pe::oh_image_base));
  out_printf("Image size in RAM: %u KB\n", load_u32(nt + pe::oh_size_of_image) >> 10);
  out_printf("Sections aligned to %u bytes in RAM, %u bytes in file\n", load_u32(nt + pe::oh_section_alignment),
             load_u32(nt + pe::oh_file_alignment));
  // The second pair is the subsystem version, stored after the image version.
  out_printf("Versions: NT %d.%d, Win32 %d.%d, App %d.%d\n", load_u16(nt + pe::oh_major_os_version),
             load_u16(nt + pe::oh_minor_os_version), load_u16(nt + pe::oh_major_subsystem_version),
             load_u16(nt + pe::oh_minor_subsystem_version), load_u16(nt + pe::oh_major_image_version),
             load_u16(nt + pe::oh_minor_image_version));
  out_printf("Checksum: 0x%08x\n", load_u32(nt + pe::oh_checksum));

  const char* subsystem = name_of(subsystem_names, load_u16(nt + pe::oh_subsystem));
  out_line(subsystem ? subsystem : "uses unknown subsystem");

  out_printf("Stack: %3u KB reserved, %3u KB committed\n", load_u32(nt + pe::oh_size_of_stack_reserve) >> 10,
             load_u32(nt + pe::oh_size_of_stack_commit) >> 10);
  out_printf("Heap:  %3u KB reserved, %3u KB committed\n", load_u32(nt + pe::oh_size_of_heap_reserve) >> 10,
             load_u32(nt + pe::oh_size_of_heap_commit) >> 10);
  const std::uint32_t size_of_headers = load_u32(nt + pe::oh_size_of_headers);
  out_printf("Size of headers / offset to sections in file: %#x\n", size_of_headers);

  report_directories(Region{base, 0, size_of_headers}, nt + pe::nt_data_directories, 0);
  report_sections(base, nt);
}

void report_sections(const std::uint8_t* base, const std::uint8_t* nt) {
  const std::uint16_t count = load_u16(nt + pe::fh_number_of_sections);
  const std::uint32_t entry_point = load_u32(nt + pe::oh_address_of_entry_point);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* section = advance(nt, pe::nt_section_headers + pe::section_header_size * i);
    if (!is_readable(section, pe::section_header_size)) {
      report_failure();
      return;
    }
    const std::uint32_t virtual_size = load_u32(section + pe::sh_virtual_size);
    const std::uint32_t virtual_address = load_u32(section + pe::sh_virtual_address);
    const std::uint32_t raw_size = load_u32(section + pe::sh_size_of_raw_data);
    const std::uint32_t raw_pointer = load_u32(section + pe::sh_pointer_to_raw_data);
    const std::uint32_t characteristics = load_u32(section + pe::sh_characteristics);

    out_text("\n\"");
    print_bounded_text(section + pe::sh_name, pe::sh_name_size);
    out_printf("\" (virt. Size/Address: %#x)\n", virtual_size);
    out_printf("  %6u bytes at offset %#8x in RAM, %#8x in file\n", raw_size, virtual_address, raw_pointer);
    print_set_flags(section_flags_before_alignment, characteristics);
    out_line(section_alignments[(characteristics >> 20) & 7]);
    print_set_flags(section_flags_after_alignment, characteristics);

    const Region region{advance(base, raw_pointer), virtual_address, raw_size};
    if (region.holds(entry_point)) {
      out_printf("    at offset %#x: execution start\n", entry_point - virtual_address);
    }
    report_directories(region, nt + pe::nt_data_directories, 4);
  }
}

void report_directories(const Region& region, const std::uint8_t* entries, int indent) {
  static constexpr const char* plain_names[pe::directory_count] = {
      "Export Directory",
      "Import Directory",
      nullptr,  // resources: continued by the resource report
      "Exception Directory",
      "Security Directory",
      "Base Relocation Table",
      "Debug Directory",
      nullptr,  // the description string
      "Machine Value (MIPS GP)",
      "TLS Directory",
      "Load Configuration Directory",
      "Bound Import Directory",
      "Import Address Table",
      "unknown directory",
      "unknown directory",
      "unknown directory",
  };
  for (int i = 0; i < pe::directory_count; ++i) {
    const std::uint8_t* entry = entries + pe::directory_entry_size * i;
    const std::uint32_t address = load_u32(entry + pe::dd_virtual_address);
    const std::uint32_t size = load_u32(entry + pe::dd_size);
    if (address == 0 || !region.holds(address)) continue;
    out_printf("\n%*sat offset %#x (%u bytes): ", indent, "", address - region.rva, size);
    const std::uint8_t* position = region.at(address);
    switch (i) {
      case pe::dir_resource:
        out_printf("Resource Directory\n%*s", 2 * indent, "");
        report_resource_directory(2 * indent, position, position, 1);
        break;
      case pe::dir_description:
        // "%.*s" with the Size as an int precision: a negative one sets no limit.
        out_text("Description String \"");
        print_bounded_text(position, static_cast<std::int32_t>(size) < 0 ? SIZE_MAX : size);
        out_text("\"\n");
        break;
      default:
        out_line(plain_names[i]);
        break;
    }
    switch (i) {
      case pe::dir_export: report_exports(region, position); break;
      case pe::dir_import: report_imports(region, position); break;
      case pe::dir_basereloc: report_relocations(region, position); break;
      case pe::dir_bound_import: report_bound_imports(region, position); break;
      default: break;
    }
  }
}

namespace {

constexpr const char* usage_text = "usage: modsurvey [-r] file ...\n";

constexpr const char* help_text =
    "usage: modsurvey [-r] [-k] file ...\n"
    "Print a report of each 32-bit Windows executable image (PE32) named: headers,\n"
    "sections, data directories and version information.\n"
    "\n"
    "  -r         list the base relocations of the files named after it\n"
    "  -k         keep going: a file that cannot be read does not end the run\n"
    "  -?         write the usage line to standard error and stop (status 255)\n"
    "  --help     show this help and stop\n"
    "  --version  show the version and the licence and stop\n"
    "\n"
    "Words are handled from left to right. A word that still holds * or ? is\n"
    "matched against the names in its directory. Exit status: 0 when every file\n"
    "was reported, 255 when one could not be read (or after -?), 1 when memory\n"
    "ran out.\n";

// One entry of the argument list. A name found by expanding a wildcard is a
// file whatever it looks like: only a word typed as it stands can be an option.
struct Argument {
  std::string text;
  bool expanded = false;
};

// The argument list: the words after the program's name, each word that holds
// a wildcard replaced by the names that the directory search finds for it (or
// kept as it stands when the search finds nothing). "-?" is the usage option,
// never a pattern.
std::vector<Argument> build_arguments(int argc, char** argv) {
  std::vector<Argument> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    std::vector<std::string> found;
    if (word != "-?" && word.find_first_of("*?") != std::string::npos && platform::find_files(word, found)) {
      for (std::string& name : found) arguments.push_back({std::move(name), true});
    } else {
      arguments.push_back({word, false});
    }
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Argument> arguments;
  try {
    arguments = build_arguments(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("Not enough memory\r\n", stderr);
    return 1;
  }

  bool keep_going = false;  // "-k": a failed file does not end the run
  bool any_failed = false;
  for (const Argument& argument : arguments) {
    const std::string& name = argument.text;
    if (!argument.expanded) {
      if (name == "-r") {
        show_relocations = 1;
        continue;
      }
      if (name == "-k") {
        keep_going = true;
        continue;
      }
      if (name == "-?") {
        out_flush();
        std::fputs(usage_text, stderr);
        return 255;
      }
      if (name == "--help" || name == "--version") {
        if (name == "--help") {
          out_text(help_text);
        } else {
          program_text::print_version("modsurvey");
        }
        return any_failed ? 255 : 0;
      }
    }
    out_printf("filename: %s\n", name.c_str());
    // What is buffered is written out before the file is opened, so that
    // nothing already reported is lost if the run is killed from here on.
    out_flush();
    ImageView view;
    const char* reason = "";
    const MapStage stage = map_file(name.c_str(), view, &reason);
    if (stage != MapStage::ok) {
      out_line(map_stage_text(stage));
      program_text::report_file_error("modsurvey", name, reason);
      if (!keep_going) return 255;
      any_failed = true;
      continue;
    }
    report_image(view.base);
    if (view_truncated()) {
      // Another process cut the file short while it was read: what was read
      // past the new end is not the file's, so this file counts as failed.
      out_end_line();
      out_line(view_truncated_text);
      if (!keep_going) return 255;
      any_failed = true;
      continue;
    }
    view.unmap();
    view.close_mapping();
    view.close_file();
    out_text("\nVersion Info:\n");
    report_version_info(name.c_str());
  }
  return any_failed ? 255 : 0;
}
