// SPDX-License-Identifier: MIT
// 64-bit images (PE32+, optional header Magic 0x20B): the header report of
// their own layout, the 264-byte probe, 64-bit import tables in both
// programs, and the relocation type of 64-bit addresses. Every other value
// of Magic reads as PE32.
#include <gtest/gtest.h>

#include <string>

#include "image_builder.h"
#include "report_part.h"
#include "run_program.h"

namespace {

using H64 = IMAGE_OPTIONAL_HEADER64;

// The field values are picked so that a 32-bit read would show. ImageBase 0x7FF612340000 does not
// fit in 32 bits, and the low half of the stack reserve 0x100000000 is zero. That reserve divided
// by 1024 must print as 4194304 KB, and the heap reserve 0x123456789000 as 19546873380 KB.
TEST(Pe32Plus, HeaderReportWithTheWideFields) {
  ImageBuilder image(0x80, Layout::pe32plus);
  // Characteristics 0x2022 has the DLL bit 0x2000 and the executable bit 0x2 set but not the
  // 32-bit-machine bit 0x100, hence "(non-32-bit-word machine)". The low four bits of
  // DllCharacteristics 0x8165 are 0101, which gives the two attach notifications and neither
  // detach one. TimeDateStamp 0x5F5E1000 is 1600000000 seconds, the date printed below.
  image.file_header(&IMAGE_FILE_HEADER::Machine, 0xAA64)
      .file_header(&IMAGE_FILE_HEADER::Characteristics, 0x2022)
      .file_header(&IMAGE_FILE_HEADER::TimeDateStamp, 0x5F5E1000)
      .optional_header(&H64::MajorLinkerVersion, 14)
      .optional_header(&H64::MinorLinkerVersion, 38)
      .optional_header(&H64::SizeOfCode, 0x2200)
      .optional_header(&H64::SizeOfInitializedData, 0x1400)
      .optional_header(&H64::SizeOfUninitializedData, 0x10)
      .optional_header(&H64::AddressOfEntryPoint, 0x1230)
      .optional_header(&H64::BaseOfCode, 0x1000)
      .optional_header(&H64::ImageBase, 0x7FF612340000ull)
      .optional_header(&H64::SizeOfImage, 0x9000)
      .optional_header(&H64::MajorOperatingSystemVersion, 10)
      .optional_header(&H64::MajorSubsystemVersion, 6)
      .optional_header(&H64::MinorSubsystemVersion, 2)
      .optional_header(&H64::MajorImageVersion, 1)
      .optional_header(&H64::CheckSum, 0x1F2E3)
      .optional_header(&H64::Subsystem, 10)
      .optional_header(&H64::DllCharacteristics, 0x8165)
      .optional_header(&H64::SizeOfStackReserve, 0x100000000ull)  // 4 GiB
      .optional_header(&H64::SizeOfStackCommit, 0x2000)
      .optional_header(&H64::SizeOfHeapReserve, 0x123456789000ull)
      .optional_header(&H64::SizeOfHeapCommit, 0x1000);
  const RunResult r = run_modsurvey({image.write("wide.dll")});
  // PE32+ has no BaseOfData field, so the .data line has no start address; .bss has none either.
  // The alignments and the header size 0x400 are not set by this test but come from the builder's
  // defaults, so a change to those defaults changes this text. The comparison is exact, spelling
  // and spacing included.
  EXPECT_EQ(image_report(r.out),
            "DOS-stub: 128 bytes\n"
            "built for machine: ARM64 processor, little endian\n"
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
            "executable file\n"
            "not a system file\n"
            "File is a DLL\n"
            "  notify on ProcAttach\n"
            "  notify on ThreadAttach\n"
            "  do not notify on ProcDetach\n"
            "  do not notify on ThreadDetach\n"
            "0 entries in symbol table\n"
            "0 sections\n"
            "created (GMT): Sun Sep 13 12:26:40 2020\n"
            "PE32+ image (64-bit optional header)\n"
            "Linker version: 14.38\n"
            ".text start:   0x1000, length:   8704 bytes\n"
            ".data start:      -/-, length:   5120 bytes\n"
            ".bss  start:      -/-, length:     16 bytes\n"
            "execution starts at      0x1230\n"
            "Preferred load base is 0x7ff612340000\n"
            "Image size in RAM: 36 KB\n"
            "Sections aligned to 4096 bytes in RAM, 512 bytes in file\n"
            "Versions: NT 10.0, Win32 6.2, App 1.0\n"
            "Checksum: 0x0001f2e3\n"
            "uses unknown subsystem\n"
            "Stack: 4194304 KB reserved,   8 KB committed\n"
            "Heap:  19546873380 KB reserved,   4 KB committed\n"
            "Size of headers / offset to sections in file: 0x400\n");
  EXPECT_EQ(r.status, 0);
}

// The machines of 64-bit images are named in PE32+ images only; a PE32 image
// keeps its own table.
TEST(Pe32Plus, MachineNamesByLayout) {
  struct Case {
    Layout layout;
    std::uint16_t machine;
    // The expected text runs to the newline, so a processor name with anything printed after it
    // does not match.
    const char* line;
  };
  // 0x8664 and 0xAA64 appear under both layouts, so only the layout decides whether they get a
  // name. 0x01C4 shows that PE32+ images also have unknown machines, printed as four lower-case
  // hex digits with the leading zero kept.
  const Case cases[] = {
      {Layout::pe32plus, 0x8664, "built for machine: AMD64 (x86-64) processor\n"},
      {Layout::pe32plus, 0xAA64, "built for machine: ARM64 processor, little endian\n"},
      {Layout::pe32plus, 0x0200, "built for machine: Intel Itanium processor\n"},
      {Layout::pe32plus, 0x014C, "built for machine: Intel 80386 processor\n"},
      {Layout::pe32plus, 0x01C4, "built for machine: unknown processor: 01c4\n"},
      {Layout::pe32, 0x8664, "built for machine: unknown processor: 8664\n"},
      {Layout::pe32, 0xAA64, "built for machine: unknown processor: aa64\n"},
  };
  for (const Case& c : cases) {
    ImageBuilder image(0x80, c.layout);
    image.file_header(&IMAGE_FILE_HEADER::Machine, c.machine);
    const RunResult r = run_modsurvey({image.write()});
    EXPECT_NE(r.out.find(c.line), std::string::npos) << c.line << r.out;
  }
}

// Only 0x20B selects PE32+: any other Magic, damaged ones included, reads the
// file as PE32, exactly as a file whose Magic is 0x10B.
TEST(Pe32Plus, AnyOtherMagicReadsAsPe32) {
  // 0x020A and 0x020C are the direct neighbours of 0x20B, so a range check in place of an equality
  // test would fail here.
  for (std::uint16_t magic : {0x0000, 0x0107, 0x020A, 0x020C, 0x8B02, 0xFFFF}) {
    ImageBuilder as_pe32;
    // These two fields would give a wrong layout away. BaseOfData sits at offset 24, where PE32+
    // has the first half of its 64-bit ImageBase. SizeOfStackReserve is 4 bytes here but 8 in
    // PE32+, where a read would also take in SizeOfStackCommit.
    as_pe32.optional_header(&IMAGE_OPTIONAL_HEADER32::BaseOfData, 0x3000)
        .optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfStackReserve, 0x100000);
    // The copy is taken after the fields are set, so the two images differ in Magic alone and any
    // difference in the reports comes from it.
    ImageBuilder other = as_pe32;
    other.optional_header(&IMAGE_OPTIONAL_HEADER32::Magic, magic);
    const RunResult expected = run_modsurvey({as_pe32.write()});
    const RunResult r = run_modsurvey({other.write()});
    EXPECT_EQ(image_report(r.out), image_report(expected.out)) << magic;
    EXPECT_EQ(r.out.find("PE32+"), std::string::npos);
  }
}

// The PE32+ headers are 264 bytes: a file that ends after 250 of them passes
// the PE32 probe, and fails as NT headers that are not all there.
TEST(Pe32Plus, ProbeOfTheLongerHeaders) {
  ImageBuilder wide(0x80, Layout::pe32plus);
  // The signature (4 bytes), file header (20) and optional header add up to 248 bytes in PE32,
  // whose optional header has 224, and to 264 in PE32+, where it has 240. A length of 250 lies
  // between the two.
  wide.resize(0x80 + 250);
  const std::string path = wide.write("short64.dll");
  const RunResult ms = run_modsurvey({path});
  // The programs treat the same file differently: modsurvey takes it for a DOS executable, goes on
  // to the version section and exits with 0, while dllneeds gives up with 255.
  EXPECT_EQ(ms.out, "filename: " + path + "\n(no PE header, probably DOS executable)\n\nVersion Info:\n(no version info)\n");
  EXPECT_EQ(ms.status, 0);
  const RunResult dn = run_dllneeds({path});
  EXPECT_EQ(dn.out, path + "\nnot enough space for PE headers\nno happy - aborting\n");
  EXPECT_EQ(dn.status, 255);

  // The same length holds all of the PE32 headers.
  ImageBuilder narrow;
  narrow.resize(0x80 + 250);
  EXPECT_NE(run_modsurvey({narrow.write("short32.dll")}).out.find("DOS-stub: 128 bytes\n"), std::string::npos);

  // 264 bytes are enough.
  ImageBuilder exact(0x80, Layout::pe32plus);
  // The file ends exactly where the section headers would begin. That is enough because the image
  // has no sections.
  exact.resize(0x80 + 264);
  EXPECT_NE(run_modsurvey({exact.write("exact64.dll")}).out.find("PE32+ image"), std::string::npos);
}

// The import directory lies at the start of ".idata", RVA 0x1000, file offset
// 0x400 (ImportImage); the section header is found at NT + 264.
ImportImage import64_image() { return ImportImage(Layout::pe32plus, 0x50); }

// Builds one module for each binding state, which the time stamp (the third argument) selects: 0
// is not bound, 0xFFFFFFFF is bound in the new style, and any other value is an old-style bind
// date. Both import tests use this image, so a change here alters the expected text of each.
ImportImage three_modules() {
  ImportImage image = import64_image();
  // The address table 0x7FF00000 of the first module lies outside the only section, which covers
  // 0x1000 to 0x13FF. An unbound module must therefore be listed from its name table alone, with
  // the address table's RVA printed but not followed.
  image.descriptor(0, 0x1100, 0, 0, 0x1300, 0x7FF00000u)
      .descriptor(1, 0x1140, 0xFFFFFFFFu, 0, 0x1310, 0x1160)
      .descriptor(2, 0x1180, 0x40000000, 1, 0x1320, 0x11C0);
  image.rva_text(0x1300, "KERNEL32.dll").rva_text(0x1310, "NEWSTYLE.dll").rva_text(0x1320, "OLDSTYLE.dll");
  // Unbound: by name; by ordinal (bit 63; bits 16 to 62 ignored); by name
  // with bits 31 to 62 set, which are not part of the RVA.
  image.thunks(0x1100, {0x1200, 0x8000000000000010ull, 0x80000000FFFF0007ull, 0x0000000180001220ull, 0});
  // The last entry, 0x0000000180001220, leads to 0x1220 only if the RVA is cut to its low 31 bits;
  // keeping 32 would give 0x80001220, outside the section. In 0x80000000FFFF0007 only the low 16
  // bits count, so the ordinal is 7. The hint 0x1F3 prints as 499.
  image.hint_name(0x1200, 0x1F3, "GetProcAddress").hint_name(0x1220, 7, "ExitProcess");
  // New style: addresses above 4 GiB, and an address of 0.
  image.thunks(0x1140, {0x1240, 0x8000000000000002ull, 0});
  image.hint_name(0x1240, 5, "Alpha");
  // The zero here is the address of ordinal 2, not the end of the list: the zero in the name table
  // ends it, so the row is still printed, with address 0.
  image.thunks(0x1160, {0x00007FF812345678ull, 0});
  // Old style, ForwarderChain 1: entry 1 holds the next index in its low 32
  // bits (2), so entry 2 is forwarded too.
  image.thunks(0x1180, {0x8000000000000001ull, 0x8000000000000002ull, 0x8000000000000003ull, 0});
  // Entry 0 is an ordinary address. The chain starts at 1, whose low half names 2, and entry 2
  // names 5. No entry has index 5, so the chain marks nothing more, and the name table's zero ends
  // the list after three rows.
  image.thunks(0x11C0, {0x180001000ull, 0xFFFFFFFF00000002ull, 5, 0});
  return image;
}

TEST(Pe32Plus, ImportsOf64BitTablesInTheReport) {
  const RunResult r = run_modsurvey({three_modules().write()});
  // Only the bound modules have an address column. In the old-style module, forwarded entries show
  // "--> forward" in place of the chain index that their address slot holds.
  EXPECT_EQ(report_part(r.out, "Import Directory\n"),
            "\n"
            "      from \"KERNEL32.dll\":\n"
            "      not bound\n"
            "      name table at 0x1100, address table at 0x7ff00000\n"
            "        hint name\n"
            "        ---- ----\n"
            "         499 GetProcAddress      \n"
            "          16 <ordinal>           \n"
            "           7 <ordinal>           \n"
            "           7 ExitProcess         \n"
            "\n"
            "      from \"NEWSTYLE.dll\":\n"
            "      bound, new style\n"
            "      name table at 0x1140, address table at 0x1160\n"
            "        hint name\n"
            "        ---- ----\n"
            "           5 Alpha               0x7ff812345678\n"
            "           2 <ordinal>                      0\n"
            "\n"
            "      from \"OLDSTYLE.dll\":\n"
            "      bound (old style) to Sat Jan 10 13:37:04 2004\n"
            "      name table at 0x1180, address table at 0x11c0\n"
            "        hint name\n"
            "        ---- ----\n"
            "           1 <ordinal>            0x180001000\n"
            "           2 <ordinal>               --> forward\n"
            "           3 <ordinal>               --> forward\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Pe32Plus, ImportsOf64BitTablesInTheListing) {
  const std::string path = three_modules().write();
  const RunResult r = run_dllneeds({"-d", path});
  // The offsets follow from the NT headers at 0x80: plus 4 for the signature, plus 20 for the file
  // header, plus 0x70 for the PE32+ fields before the directories, plus 16 directories of 8 bytes,
  // which ends at 0x188. With the PE32 layout the directories would start at 0xF8. The listing
  // shows no bound addresses, so the three modules differ only in their names and tables.
  EXPECT_EQ(r.out,
            "starting to process \"" + path + "\"\n"
            "file header at 0x84\n"
            "optional header at 0x98\n"
            "data directories at 0x108\n"
            "section headers at 0x188\n"
            "1 sections\n"
            "import directory at offset 0x1000, length 0x50\n"
            "section \".idata\": RVA 0x1000, offset 0x400, length 0x400\n"
            "  (taken this one)\n"
            "\n"
            "from \"KERNEL32.dll\":\n"
            "name table at 0x1100, address table at 0x7ff00000\n"
            "  hint name\n"
            "  ---- ----\n"
            "   499 GetProcAddress      \n"
            "    16 <ordinal>\n"
            "     7 <ordinal>\n"
            "     7 ExitProcess         \n"
            "\n"
            "from \"NEWSTYLE.dll\":\n"
            "name table at 0x1140, address table at 0x1160\n"
            "  hint name\n"
            "  ---- ----\n"
            "     5 Alpha               \n"
            "     2 <ordinal>\n"
            "\n"
            "from \"OLDSTYLE.dll\":\n"
            "name table at 0x1180, address table at 0x11c0\n"
            "  hint name\n"
            "  ---- ----\n"
            "     1 <ordinal>\n"
            "     2 <ordinal>\n"
            "     3 <ordinal>\n");
  EXPECT_EQ(r.status, 0);
}

// Each 64-bit entry is probed whole: a table whose last 4 bytes end the file
// cannot be read, even where a 32-bit entry could.
TEST(Pe32Plus, AnEntryIsProbedWithItsEightBytes) {
  ImportImage image = import64_image();
  image.descriptor(0, 0x13FC, 0, 0, 0x1300, 0x13FC);
  image.rva_text(0x1300, "KERNEL32.dll");
  // RVA 0x13FC is file offset 0x7FC, 4 bytes before the end. Read as a 32-bit entry, the value
  // would be a valid import by ordinal 1, so a probe of only 4 bytes would print a row instead of
  // the error.
  image.rva32(0x13FC, 0x80000001u);
  const std::string path = image.write();
  const RunResult ms = run_modsurvey({path});
  EXPECT_EQ(report_part(ms.out, "        ---- ----\n"), "      !! data inaccessible!!\n");
  const RunResult dn = run_dllneeds({path});
  // Without -d the listing has neither the header offsets nor the line with the table addresses.
  // The column heading is already written when the probe fails, so the error follows it.
  EXPECT_EQ(dn.out, path +
                        "\n\nfrom \"KERNEL32.dll\":\n  hint name\n  ---- ----\n"
                        "!! import directory ended unexpectedly !!\nno happy - aborting\n");
  EXPECT_EQ(dn.status, 255);
}

// Type 10 is IMAGE_REL_BASED_DIR64 in a 64-bit image; a PE32 image keeps "???".
TEST(Pe32Plus, RelocationTypeOf64BitAddresses) {
  for (Layout layout : {Layout::pe32plus, Layout::pe32}) {
    ImageBuilder image(0x80, layout);
    image.section(".reloc", 0x3000, 0x200, 0x400, 0x42000040);
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x3000, 0x10);
    // The block size of 16 counts its own 8-byte header, which leaves room for four 2-byte
    // entries.
    image.rva_put(0x3000, le32({0x2000, 16}));
    // The top 4 bits of an entry are its type and the low 12 its offset in the page: 0xA008 is
    // type 10 at 0x008, 0x3010 is type 3 at 0x010. Type 11 in 0xB018 is unknown in both layouts,
    // so only the first row may change with the layout.
    image.rva_put(0x3008, le16({0xA008, 0x3010, 0xB018, 0x0000}));
    const RunResult r = run_modsurvey({"-r", image.write()});
    const std::string type10 = layout == Layout::pe32plus ? "dir64" : "?\?\?";
    EXPECT_EQ(report_part(r.out, "Base Relocation Table\n"),
              "\n"
              "        4 relocations starting at 0x2000\n"
              "            offset 0x008 (" + type10 + ")\n"
              "            offset 0x010 (fix hilo)\n"
              "            offset 0x018 (?\?\?)\n"
              "            offset 0x000 (nop)\n");
  }
}

}  // namespace
