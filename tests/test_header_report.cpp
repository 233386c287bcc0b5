// SPDX-License-Identifier: MIT
// modsurvey's header report and what leads to it: the kind of file, the DOS
// stub, the signature, the file and optional headers.
#include <gtest/gtest.h>

#include "image_builder.h"
#include "report_part.h"
#include "run_program.h"

namespace {

// Runs modsurvey on small files made in the test and compares the text it prints for the DOS stub,
// the signature and the file and optional headers. ImageBuilder's chained setters change single
// header fields, write() yields the path handed to run_modsurvey, and image_report picks the
// header part out of the output. The first test compares that part whole, the second searches it
// for blocks and single lines, and the third uses files whose report ends at or before the
// signature. Each case builds its own bytes, so none relies on an earlier one.
TEST(HeaderReport, EveryFieldOfAFullHeader) {
  ImageBuilder image;
  // This flag word and the first one in the next test have no bit in common, and between them
  // every yes/no line of the file header flags appears in both wordings. 0x0020 has no line of its
  // own, so setting it must leave the text unchanged.
  image.file_header(&IMAGE_FILE_HEADER::Characteristics, 0x2000 | 0x0100 | 0x0080 | 0x0001 | 0x0400 | 0x4000 | 0x0002 | 0x8000 | 0x0020)
      .file_header(&IMAGE_FILE_HEADER::NumberOfSymbols, 0xFFFFFFFF)
      .file_header(&IMAGE_FILE_HEADER::TimeDateStamp, 0x5F5E1000)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::MajorLinkerVersion, 14)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::MinorLinkerVersion, 29)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::BaseOfCode, 0x1000)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfCode, 0x1234)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::BaseOfData, 0)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfInitializedData, 1234567)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfUninitializedData, 7)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::AddressOfEntryPoint, 0x1010)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfImage, 1023)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::MajorOperatingSystemVersion, 6)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::MinorOperatingSystemVersion, 1)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::MajorImageVersion, 65535)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::MinorImageVersion, 2)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::MajorSubsystemVersion, 5)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::MinorSubsystemVersion, 3)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::CheckSum, 0xABCDE)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::Subsystem, 2)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::DllCharacteristics, 0x0001 | 0x0008 | 0x0140)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfStackReserve, 0x100000)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfStackCommit, 0x1000)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfHeapReserve, 0x7FFFFFFF)
      .optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfHeapCommit, 1023);
  const RunResult r = run_modsurvey({image.write("full.dll")});
  // Sizes in KB are divided by 1024 and rounded down: 1023 gives 0 KB and 0x7FFFFFFF gives 2097151
  // KB. The symbol count is printed as signed, so 0xFFFFFFFF becomes -1, while the code length
  // 0x1234 appears in decimal as 4660. Machine, load base, alignments and header size are not set
  // above; they come from the builder, so changing its defaults changes this text. The 0x0140 in
  // DllCharacteristics adds no line.
  EXPECT_EQ(image_report(r.out),
            "DOS-stub: 128 bytes\n"
            "built for machine: Intel 80386 processor\n"
            "  (32-bit-word machine)\n"
            "Bytes of machine word are reversed\n"
            "Relocation info stripped\n"
            "Line nunbers not stripped\n"
            "Local symbols not stripped\n"
            "Debugging info not stripped\n"
            "must copy to swapfile if run from removable media\n"
            "need not copy to swapfile if run from network\n"
            "runs on UP machine only\n"
            "working set trimmed normaly\n"
            "executable file\n"
            "not a system file\n"
            "File is a DLL\n"
            "  notify on ProcAttach\n"
            "  do not notify on ThreadAttach\n"
            "  notify on ProcDetach\n"
            "  do not notify on ThreadDetach\n"
            "-1 entries in symbol table\n"
            "0 sections\n"
            "created (GMT): Sun Sep 13 12:26:40 2020\n"
            "Linker version: 14.29\n"
            ".text start:   0x1000, length:   4660 bytes\n"
            ".data start:        0, length: 1234567 bytes\n"
            ".bss  start:      -/-, length:      7 bytes\n"
            "execution starts at      0x1010\n"
            "Preferred load base is 0x10000000\n"
            "Image size in RAM: 0 KB\n"
            "Sections aligned to 4096 bytes in RAM, 512 bytes in file\n"
            "Versions: NT 6.1, Win32 5.3, App 65535.2\n"
            "Checksum: 0x000abcde\n"
            "uses Win32 graphical subsystem\n"
            "Stack: 1024 KB reserved,   4 KB committed\n"
            "Heap:  2097151 KB reserved,   0 KB committed\n"
            "Size of headers / offset to sections in file: 0x400\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(HeaderReport, OtherFlagWordsMachinesAndSubsystems) {
  struct Case {
    std::uint16_t machine, characteristics, subsystem;
    // Must be one unbroken run of report lines, since it is searched for as a single substring.
    const char* lines;
  };
  // The second entry sets only the DLL flag, which shows the wording for every other flag when
  // clear, and the four notify lines with no notify bit set. The last two entries check the
  // machine line alone; a machine without a name is printed as four hex digits.
  const Case cases[] = {
      {0x0000, 0x1000 | 0x0200 | 0x0004 | 0x0008 | 0x0800 | 0x0010, 1,
       "built for machine: unknown processor: 0000\n"
       "  (non-32-bit-word machine)\n"
       "Bytes of machine word are not reversed\n"
       "Relocation info not stripped\n"
       "Line nunbers stripped\n"
       "Local symbols stripped\n"
       "Debugging info stripped\n"
       "need not copy to swapfile if run from removable media\n"
       "must copy to swapfile if run from network\n"
       "runs on MP or UP machine\n"
       "working set trimmed aggressively\n"
       "object/library file\n"
       "system file\n"
       "not a DLL\n"},
      {0x01F0, 0x2000, 9,
       "built for machine: Power PC, little endian\n"
       "  (non-32-bit-word machine)\n"
       "Bytes of machine word are not reversed\n"
       "Relocation info not stripped\n"
       "Line nunbers not stripped\n"
       "Local symbols not stripped\n"
       "Debugging info not stripped\n"
       "need not copy to swapfile if run from removable media\n"
       "need not copy to swapfile if run from network\n"
       "runs on MP or UP machine\n"
       "working set trimmed normaly\n"
       "object/library file\n"
       "not a system file\n"
       "File is a DLL\n"
       "  do not notify on ProcAttach\n"
       "  do not notify on ThreadAttach\n"
       "  do not notify on ProcDetach\n"
       "  do not notify on ThreadDetach\n"},
      {0x8664, 0x0000, 7, "built for machine: unknown processor: 8664\n"},
      {0x0184, 0x0000, 5, "built for machine: DEC Alpha_AXP processor\n"},
  };
  for (const Case& c : cases) {
    ImageBuilder image;
    image.file_header(&IMAGE_FILE_HEADER::Machine, c.machine).file_header(&IMAGE_FILE_HEADER::Characteristics, c.characteristics).optional_header(&IMAGE_OPTIONAL_HEADER32::Subsystem, c.subsystem);
    const std::string report = image_report(run_modsurvey({image.write()}).out);
    EXPECT_NE(report.find(c.lines), std::string::npos) << report;
  }
  // Value 2 is covered by the full header test. 0, 4 and 9 must all fall through to the same
  // "unknown" line.
  const std::pair<std::uint16_t, const char*> subsystems[] = {
      {0, "uses unknown subsystem"},       {1, "uses no subsystem"},
      {3, "uses Win32 console subsystem"}, {4, "uses unknown subsystem"},
      {5, "uses OS/2 console subsystem"},  {7, "uses Posix console subsystem"},
      {9, "uses unknown subsystem"},
  };
  for (const auto& [value, line] : subsystems) {
    ImageBuilder image;
    image.optional_header(&IMAGE_OPTIONAL_HEADER32::Subsystem, value);
    const std::string report = image_report(run_modsurvey({image.write()}).out);
    // Including the neighbouring lines pins the whole subsystem line, so extra text before or
    // after it fails too. The zero checksum is the builder's default.
    EXPECT_NE(report.find(std::string("Checksum: 0x00000000\n") + line + "\nStack:"), std::string::npos) << value;
  }
}

// Files that are no PE image, or cannot be read: what each one prints, and
// how the run ends.
TEST(HeaderReport, FilesThatAreNoPeImage) {
  struct Case {
    const char* what;
    // A std::string rather than a C string, because most of these files contain zero bytes.
    std::string bytes;
    std::string expected;  // after the filename line
  };
  // The size must reach past the four bytes of e_lfanew, or the writes below leave the string.
  auto mz_with_lfanew = [](std::uint32_t lfanew, std::size_t size) {
    std::string bytes(size, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // Stores the offset low byte first, as the file format does: 0x10000 becomes 00 00 01 00.
    for (int i = 0; i < 4; ++i) bytes[offsetof(IMAGE_DOS_HEADER, e_lfanew) + i] = static_cast<char>(lfanew >> (8 * i));
    return bytes;
  };
  auto with_signature = [](const char* signature) {
    ImageBuilder image;
    std::string bytes(image.bytes.begin(), image.bytes.end());
    // The explicit length 4 is needed because a signature such as "NE\0\0" would otherwise end at
    // its first zero.
    bytes.replace(image.nt, 4, signature, 4);
    return bytes;
  };
  // The 32-bit NT headers take 248 bytes. An offset of 0x400 - 247 leaves 247, one too few, while
  // offset 0 in a 248-byte file just fits and the MZ bytes are then read as the signature. With
  // 0xFFFFFFFF, a 32-bit sum of offset and size would wrap to 247 and seem to fit. LE is
  // recognised despite its non-zero tail, but PE needs two zeros after it.
  const Case cases[] = {
      {"text file", "hello, world\n", "unknown type of file\n"},
      {"one byte M", "M", "unknown type of file\n"},
      {"short MZ file: e_lfanew reads as 0", "MZ", "(no PE header, probably DOS executable)\n"},
      {"e_lfanew past the end", mz_with_lfanew(0x10000, 0x400), "(no PE header, probably DOS executable)\n"},
      {"e_lfanew of 0xFFFFFFFF", mz_with_lfanew(0xFFFFFFFF, 0x400), "(no PE header, probably DOS executable)\n"},
      {"NT headers one byte short", mz_with_lfanew(0x400 - 247, 0x400), "(no PE header, probably DOS executable)\n"},
      {"e_lfanew 0: the MZ header itself", mz_with_lfanew(0, 248), "DOS-stub: 0 bytes\n(MS-DOS signature)\n"},
      {"NE", with_signature("NE\0\0"), "DOS-stub: 128 bytes\n(Win16 or OS/2 signature)\n"},
      {"LE", with_signature("LE\x01\x02"), "DOS-stub: 128 bytes\n(Win16, OS/2 or VxD signature)\n"},
      {"PE with a non-zero tail", with_signature("PE\x01\0"), "DOS-stub: 128 bytes\n(unknown signature, probably MS-DOS)\n"},
  };
  for (const Case& c : cases) {
    const std::string path = write_scratch_file("f.exe", c.bytes);
    const RunResult r = run_modsurvey({path});
    // If the output has no newline, npos + 1 wraps to 0 and the empty string fails the comparison.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "filename: " + path + "\n") << c.what;
    EXPECT_EQ(image_report(r.out), c.expected) << c.what;
    // The version section must follow even when no PE headers were found.
    EXPECT_NE(r.out.find("\nVersion Info:\n"), std::string::npos) << c.what;
    // A file of another kind is a normal result, not a failed run.
    EXPECT_EQ(r.status, 0) << c.what;
  }
}

}  // namespace
