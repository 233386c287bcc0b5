// SPDX-License-Identifier: MIT
// The header report: what kind of file this is and, for a PE image, the file
// header with every flag in words and the optional header, one fact a line.
// Then the directories that lie in the headers and the section table.
#include <cstdio>

#include "reports.h"
#include "nt_layout.h"
#include "output.h"
#include "time_text.h"

namespace {

using namespace pe;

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

constexpr NamedValue subsystem_names[] = {
    {1, "uses no subsystem"},              // IMAGE_SUBSYSTEM_NATIVE
    {2, "uses Win32 graphical subsystem"},  // IMAGE_SUBSYSTEM_WINDOWS_GUI
    {3, "uses Win32 console subsystem"},    // IMAGE_SUBSYSTEM_WINDOWS_CUI
    {5, "uses OS/2 console subsystem"},     // IMAGE_SUBSYSTEM_OS2_CUI
    {7, "uses Posix console subsystem"},    // IMAGE_SUBSYSTEM_POSIX_CUI
};

template <std::size_t N>
void print_flag_lines(const FlagLine (&table)[N], std::uint32_t flags) {
  for (const FlagLine& row : table) out_printf(row.format, (flags & row.bit) ? row.set : row.clear);
}

// The machine's name, or null for a machine that the tables do not name.
const char* machine_name(const NtLayout& layout, std::uint16_t machine) {
  if (const char* name = name_of(machine_names, machine)) return name;
  return layout.kind == LayoutKind::pe32plus ? name_of(machine_names_64, machine) : nullptr;
}

void print_signature_line(std::uint16_t signature) {
  switch (signature) {
    case 0x454E: out_line("(Win16 or OS/2 signature)"); break;
    case 0x454C: out_line("(Win16, OS/2 or VxD signature)"); break;
    case 0x5A4D: out_line("(MS-DOS signature)"); break;
    default: out_line("(unknown signature, probably MS-DOS)"); break;
  }
}

}  // namespace

void report_image(const std::uint8_t* base) {
  if (dos_e_magic(base) != mz_magic) {
    out_line("unknown type of file");
    return;
  }
  const std::uint32_t e_lfanew = dos_e_lfanew(base);
  const std::uint8_t* nt = advance(base, e_lfanew);
  const NtLayout* probed = probe_nt_headers(nt);
  if (probed == nullptr) {
    out_line("(no PE header, probably DOS executable)");
    return;
  }
  const NtLayout& layout = *probed;
  // "%ld" of a 32-bit long.
  out_printf("DOS-stub: %d bytes\n", static_cast<std::int32_t>(e_lfanew));

  if (load_field(nt, &IMAGE_NT_HEADERS32::Signature) != pe_signature) {
    print_signature_line(load_u16(nt));
    return;
  }

  const std::uint8_t* file_header = nt + nt_file_header;
  const std::uint16_t machine = load_field(file_header, &IMAGE_FILE_HEADER::Machine);
  out_text("built for machine: ");
  if (const char* name = machine_name(layout, machine)) {
    out_line(name);
  } else {
    out_printf("unknown processor: %04x\n", machine);
  }

  const std::uint16_t characteristics = load_field(file_header, &IMAGE_FILE_HEADER::Characteristics);
  print_flag_lines(file_characteristics, characteristics);
  if (characteristics & IMAGE_FILE_DLL) {
    out_line("File is a DLL");
    print_flag_lines(dll_notifications, load_nt(nt, layout.DllCharacteristics) & 0xFF);
  } else {
    out_line("not a DLL");
  }

  const auto field = [nt](NtField f) { return static_cast<unsigned long long>(load_nt(nt, f)); };
  out_printf("%d entries in symbol table\n",
             static_cast<std::int32_t>(load_field(file_header, &IMAGE_FILE_HEADER::NumberOfSymbols)));
  out_printf("%d sections\n", load_field(file_header, &IMAGE_FILE_HEADER::NumberOfSections));
  out_printf("created (GMT): %s", time_text(load_field(file_header, &IMAGE_FILE_HEADER::TimeDateStamp)).text);
  if (layout.kind == LayoutKind::pe32plus) out_line("PE32+ image (64-bit optional header)");
  out_printf("Linker version: %d.%d\n", static_cast<int>(field(layout.MajorLinkerVersion)),
             static_cast<int>(field(layout.MinorLinkerVersion)));
  out_printf(".text start: %#8llx, length: %6llu bytes\n", field(layout.BaseOfCode), field(layout.SizeOfCode));
  if (layout.BaseOfData.present()) {
    out_printf(".data start: %#8llx, length: %6llu bytes\n", field(layout.BaseOfData),
               field(layout.SizeOfInitializedData));
  } else {
    out_printf(".data start:      -/-, length: %6llu bytes\n", field(layout.SizeOfInitializedData));
  }
  out_printf(".bss  start:      -/-, length: %6llu bytes\n", field(layout.SizeOfUninitializedData));
  out_printf("execution starts at    %#8llx\n", field(layout.AddressOfEntryPoint));
  out_printf("Preferred load base is %#8llx\n", field(layout.ImageBase));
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
  out_printf("Checksum: 0x%08llx\n", field(layout.CheckSum));

  const char* subsystem = name_of(subsystem_names, static_cast<std::uint32_t>(field(layout.Subsystem)));
  out_line(subsystem ? subsystem : "uses unknown subsystem");

  out_printf("Stack: %3llu KB reserved, %3llu KB committed\n", field(layout.SizeOfStackReserve) >> 10,
             field(layout.SizeOfStackCommit) >> 10);
  out_printf("Heap:  %3llu KB reserved, %3llu KB committed\n", field(layout.SizeOfHeapReserve) >> 10,
             field(layout.SizeOfHeapCommit) >> 10);
  const std::uint32_t size_of_headers = static_cast<std::uint32_t>(field(layout.SizeOfHeaders));
  out_printf("Size of headers / offset to sections in file: %#x\n", size_of_headers);

  const ImageHeaders image{base, nt, layout};
  report_directories(image, Region{base, 0, size_of_headers}, 0);
  report_sections(image);
}
