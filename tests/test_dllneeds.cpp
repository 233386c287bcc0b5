// SPDX-License-Identifier: MIT
// dllneeds end to end on crafted images: the listing in both modes, the
// command line, and every result code with its lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "image_builder.h"
#include "run_program.h"

namespace {

// ".idata" maps RVA 0x1000 to file offsets 0x400 to 0x800, the end of the
// file (ImportImage). The import directory starts there.
constexpr std::uint32_t idata_rva = ImportImage::idata_rva;
// RVA 0x1400, the first address behind both the section and the file. Tests count back from here:
// an object at idata_end - n has exactly n bytes left before a read leaves the file.
constexpr std::uint32_t idata_end = ImportImage::idata_end;

// The listing keeps the first 50 characters of a function name, so this one must come out as the
// 45 x and ABCDE, with FGHIJ dropped.
const std::string long_name = std::string(45, 'x') + "ABCDEFGHIJ";  // 55 characters

// Two modules: KERNEL32.dll with a name table (its address table holds
// something else, which must not be listed), user32.dll without one.
ImportImage two_modules() {
  ImportImage image;
  // The arguments are the descriptor's own address, then its name table, module name and address
  // table. Descriptors are 20 bytes long, so the second sits at 0x1014. A name table of 0 makes
  // the listing read the address table, here the one at 0x1160.
  image.unbound_descriptor(0x1000, 0x1100, 0x1080, 0x1140)
      .unbound_descriptor(0x1014, 0, 0x1090, 0x1160)
      .rva_text(0x1080, "KERNEL32.dll")
      .rva_text(0x1090, "user32.dll")
      .rva_put(0x1100, le32({0x1200, 0x80000010, 0x1220, 0}))
      .rva_put(0x1140, le32({0x80000999, 0}))
      .rva_put(0x1160, le32({0x8001ABCD, 0x1280, 0}));
  // The hint takes two bytes and the text follows it: 0x123 is listed as 291. The table entry
  // holds the address of the hint, not of the text.
  image.hint_name(0x1200, 0x123, "GetProcAddress");
  // The hints and names probe the column limits: a name longer than the 50 characters shown, the
  // largest 16-bit hint, 65535, and a name that fills the 20 columns with no padding.
  image.hint_name(0x1220, 7, long_name).hint_name(0x1280, 0xFFFF, "twenty_characters_ab");
  return image;
}

// A line is the number right-aligned in six columns, a space, and the name padded to 20 columns,
// which is where the trailing blanks come from. In the table entry 0x80000010 the top bit marks an
// import by ordinal, and the low bits give 16.
const char* const kernel32_functions =
    "   291 GetProcAddress      \n"
    "    16 <ordinal>\n"
    "     7 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxABCDE\n";
// Only the low 16 bits of an ordinal entry count: 0x8001ABCD gives 0xABCD, or 43981, and the set
// bit 16 is ignored. The 0x80000999 in the other module's address table would show up as 2457 if
// that table were read by mistake.
const char* const user32_functions =
    " 43981 <ordinal>\n"
    " 65535 twenty_characters_ab\n";

// Each module's block begins with an empty line, so one also separates the file name from the
// first module.
std::string quiet_listing(const std::string& path) {
  return path + "\n" +
         "\nfrom \"KERNEL32.dll\":\n  hint name\n  ---- ----\n" + kernel32_functions +
         "\nfrom \"user32.dll\":\n  hint name\n  ---- ----\n" + user32_functions;
}

// The header lines of verbose mode for an image whose NT headers are at 0x80.
const char* const verbose_headers =
    "file header at 0x84\n"
    "optional header at 0x98\n"
    "data directories at 0xf8\n"
    "section headers at 0x178\n";

// All three results are compared exactly. Leaving out err still demands an empty standard error,
// so a stray message fails even the tests that don't mention it. EXPECT rather than ASSERT lets
// one run report every mismatch.
void expect_run(const std::vector<std::string>& args, const std::string& out, int status,
                const std::string& err = "") {
  const RunResult r = run_dllneeds(args);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.status, status);
}

TEST(Dllneeds, ListsModulesAndFunctionsQuietly) {
  const std::string path = two_modules().write();
  expect_run({path}, quiet_listing(path), 0);
}

TEST(Dllneeds, VerboseModeShowsTheWalk) {
  const std::string path = two_modules().write();
  // Length 0x28 is two descriptors of 20 bytes, without the zero one that ends the list. A zero
  // address is printed as plain 0, not 0x0, and the missing name table of user32.dll is shown that
  // way although its functions come from the address table.
  expect_run({"-d", path},
             "starting to process \"" + path + "\"\n" + verbose_headers +
                 "1 sections\n"
                 "import directory at offset 0x1000, length 0x28\n"
                 "section \".idata\": RVA 0x1000, offset 0x400, length 0x400\n"
                 "  (taken this one)\n"
                 "\nfrom \"KERNEL32.dll\":\nname table at 0x1100, address table at 0x1140\n"
                 "  hint name\n  ---- ----\n" +
                 kernel32_functions +
                 "\nfrom \"user32.dll\":\nname table at 0, address table at 0x1160\n"
                 "  hint name\n  ---- ----\n" +
                 user32_functions,
             0);
}

// The import entry of the data directories is never set, so its address and size are both 0; that
// is the ordinary case of an image without imports, and not a failure.
ImageBuilder no_imports() {
  ImageBuilder image;
  image.section(".text", 0x1000, 0x200, 0x400);
  return image;
}

// Without an import directory no section is searched, so the section count is printed but no
// section line follows it.
std::string verbose_no_imports(const std::string& path) {
  return "starting to process \"" + path + "\"\n" + verbose_headers +
         "1 sections\nimport directory at offset 0, length 0\nno imports\n";
}

TEST(Dllneeds, ModeFollowsTheOptionsBeforeEachFile) {
  const std::string a = no_imports().write("a.exe");
  const std::string b = no_imports().write("b.exe");
  const std::string c = no_imports().write("c.exe");
  const std::string d = no_imports().write("d.exe");
  // The mode starts quiet and stays as the last option letter left it. Within one word the letters
  // count from left to right, so -dq leaves quiet mode for c and -qd leaves verbose mode for d.
  expect_run({a, "-d", b, "-dq", c, "-qd", d},
             a + "\nno imports\n" + verbose_no_imports(b) + c + "\nno imports\n" + verbose_no_imports(d), 0);
}

// Options alone, and a -- with nothing behind it, are a valid run with status 0, not a usage
// error.
TEST(Dllneeds, NoFilesPrintNothing) {
  expect_run({}, "", 0);
  expect_run({"-d", "-q", "-dq"}, "", 0);
  expect_run({"-d", "--"}, "", 0);
}

TEST(Dllneeds, BadOptionsPrintTheUsageAndStop) {
  const std::string usage = "usage: dllneeds {[-d|-q|-?|file}\n";
  const std::string path = two_modules().write();
  // The listing before the bad option stays; words behind it are not looked at.
  expect_run({path, "-x", path}, quiet_listing(path), 255, usage);
  // Asking for help is treated like a bad option: the usage goes to standard error and the status
  // is 255.
  expect_run({"-?"}, "", 255, usage);
  // A known letter in front does not rescue the word; the x behind it is still refused.
  expect_run({"-dx"}, "", 255, usage);
}

TEST(Dllneeds, FileNamesAreTakenLiterally) {
#ifndef _WIN32
  // The shell has expanded the patterns; on Windows the program expands them
  // (tests/windows/test_search_windows.cpp).
  const std::string path = two_modules().write("image.dll");
  // Running in the directory that holds image.dll gives the pattern something to match. If the
  // program expanded it here, image.dll would be listed in place of the error for the literal
  // name.
  const std::string dir = path.substr(0, path.rfind('/'));
  // The words after the pattern are not reached, because the first file that fails ends the run;
  // the expected output therefore has no trace of them.
  const RunResult r = run_dllneeds({"*.dll", "--", "-d", "--x"}, dir);
  EXPECT_EQ(r.out, "*.dll\ncannot load file\nno happy - aborting\n");
  EXPECT_EQ(r.err, "dllneeds: *.dll: No such file or directory\n");
  EXPECT_EQ(r.status, 255);
#endif
  // After "--" the word -d is a file name; "--x" names the file "-x".
  expect_run({"--", "-d"}, "-d\ncannot load file\nno happy - aborting\n", 255,
             "dllneeds: -d: No such file or directory\n");
  // A word that begins with two dashes and goes on loses only the first dash. This gives a way to
  // name a file with a leading dash without ending the options.
  expect_run({"--x"}, "-x\ncannot load file\nno happy - aborting\n", 255,
             "dllneeds: -x: No such file or directory\n");
}

// A failing image, the lines printed for it in quiet mode after its name.
struct FailureCase {
  // Shown through SCOPED_TRACE, so a mismatch inside expect_run tells which row it belongs to.
  const char* what;
  // Called only when the loop reaches the row, so building the table writes no files.
  std::function<std::string()> make;  // writes the file and returns its path
  // Leaves out the closing "no happy - aborting", which the loop adds to every row.
  const char* lines;
  // Null means that standard error must stay empty: the file could be read and only its contents
  // were refused.
  const char* reason = nullptr;  // on standard error, for a file that cannot be mapped
};

// Taking a const reference lets a whole chain of setters on a temporary image be passed in; the
// temporary lives until the file has been written.
std::string image_file(const ImageBuilder& image) { return image.write(); }

TEST(Dllneeds, EachFailureHasItsLinesAndEndsTheRun) {
  // The rows follow the order of the checks, from opening the file to finding the directory.
  // Several sit on a boundary: "MZ" and 61 zeros make 63 bytes, one less than a DOS header; 247
  // bytes behind 0x80 are one less than the 248 of the NT headers. 0xFFFFFFF0 plus 248 wraps to
  // 0xE8 in 32 bits, so a plain sum would look in range. The signature 0x14550 has the right low
  // half and differs only above it.
  const FailureCase cases[] = {
      {"missing file", [] { return scratch_directory() + "/missing.dll"; }, "cannot load file\n",
       "No such file or directory"},
      {"empty file", [] { return write_scratch_file("empty.dll", std::string()); }, "cannot load file\n",
       "empty file"},
      {"directory", [] { return scratch_directory(); }, "cannot load file\n", "Is a directory"},
      {"shorter than the DOS header",
       [] { return write_scratch_file("short.dll", std::string("MZ") + std::string(61, '\0')); },
       "not enough space for DOS-header\ncannot skip DOS stub\n"},
      {"no MZ", [] { return image_file(ImageBuilder().put16(0, 0x4D5A)); },
       "not a DOS-stub\ncannot skip DOS stub\n"},
      {"e_lfanew past the end", [] { return image_file(ImageBuilder().put32(60, 0x10000)); },
       "not enough space for PE headers\n"},
      {"e_lfanew huge", [] { return image_file(ImageBuilder().put32(60, 0xFFFFFFF0u)); },
       "not enough space for PE headers\n"},
      {"NT headers one byte short", [] { return image_file(ImageBuilder().resize(0x80 + 247)); },
       "not enough space for PE headers\n"},
      {"bad signature", [] { return image_file(ImageBuilder().put32(0x80, 0x14550)); }, "not a PE file\n"},
      {"no sections", [] { return image_file(ImageBuilder().directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 0x28)); },
       "no sections???\n"},
      {"section table off the end",
       [] {
         ImageBuilder image;
         image.file_header(&IMAGE_FILE_HEADER::NumberOfSections, 22);  // 0x178 + 22 * 40 > 0x400
         return image_file(image);
       },
       "not enough space for section headers\n"},
      {"import directory in the headers",
       [] { return image_file(ImportImage().directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x200, 0x28)); },
       "couldn't find import directory in sections\n"},
      {"import directory just behind the section's raw data",
       [] { return image_file(ImportImage().directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, idata_end, 0x28)); },
       "couldn't find import directory in sections\n"},
      {"section without raw data",
       [] {
         ImageBuilder image;
         // The virtual size of 0x1000 covers the directory's address, but the raw size is 0. The
         // search goes by raw data, since bytes that are not in the file cannot be read.
         image.section(".bss", 0x1000, 0, 0x400, 0xC0000080, 0x1000);
         image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 0x28);
         return image_file(image);
       },
       "couldn't find import directory in sections\n"},
  };
  // A good file behind each failing one. Its name and listing are in no expected output, so going
  // on after a failure would break the comparison.
  const std::string never = two_modules().write("never.dll");
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.make();
    expect_run({path, never}, path + "\n" + c.lines + "no happy - aborting\n", 255,
               c.reason ? "dllneeds: " + path + ": " + c.reason + "\n" : "");
  }
}

TEST(Dllneeds, VerboseFailuresNameTheStage) {
  // In quiet mode a file that cannot be opened and one that cannot be mapped print the same lines
  // on standard output; verbose mode adds the line in brackets that tells them apart.
  const std::string missing = scratch_directory() + "/missing.dll";
  expect_run({"-d", missing},
             "starting to process \"" + missing + "\"\n(could not open)\ncannot load file\nno happy - aborting\n",
             255, "dllneeds: " + missing + ": No such file or directory\n");
  // The empty file does open, and fails at the next stage because there is nothing to map.
  const std::string empty = write_scratch_file("empty.dll", std::string());
  expect_run({"-d", empty},
             "starting to process \"" + empty + "\"\n(mapping failed)\ncannot load file\nno happy - aborting\n",
             255, "dllneeds: " + empty + ": empty file\n");
}

TEST(Dllneeds, MissingImportDirectoryIsNoFailure) {
  // Either half of the directory entry being 0 is enough to mean no imports, so each is tried with
  // the other half filled in.
  const std::string zero_address = image_file(no_imports().directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0, 0x28));
  const std::string zero_size = image_file(no_imports().directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 0));
  const std::string last = two_modules().write();
  // The good file at the end shows that the run goes on, and -q brings back quiet mode after the
  // one verbose file.
  expect_run({zero_address, "-d", zero_size, "-q", last},
             zero_address + "\nno imports\n" + "starting to process \"" + zero_size + "\"\n" + verbose_headers +
                 "1 sections\nimport directory at offset 0x1000, length 0\nno imports\n" + quiet_listing(last),
             0);
}

// Two sections both hold the import directory's address, with different data:
// quiet mode reads through the first, verbose mode through the last.
TEST(Dllneeds, ChoiceAmongSectionsThatHoldTheDirectory) {
  ImageBuilder image;
  image.section(".first", 0x1000, 0x200, 0x400);
  // Eight characters fill the section header's name field and leave no room for a zero, so
  // printing must stop at the field's width.
  image.section("12345678", 0x3000, 0x200, 0x800);  // holds nothing
  image.section(".second", 0x1000, 0x200, 0x600);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 0x28);
  // The five words are one descriptor: name table, two unused fields, module name, address table.
  // Through this section RVA 0x1080 is file offset 0x480 and 0x1100 is 0x500; through the other
  // the same addresses are 0x680 and 0x700. The module name and the ordinal therefore both tell
  // which section was used.
  image.put(0x400, le32({0x1100, 0, 0, 0x1080, 0})).put_text(0x480, "first.dll").put(0x500, le32({0x80000001, 0}));
  image.put(0x600, le32({0x1100, 0, 0, 0x1080, 0})).put_text(0x680, "second.dll").put(0x700, le32({0x80000002, 0}));
  const std::string path = image.write();
  expect_run({path}, path + "\n\nfrom \"first.dll\":\n  hint name\n  ---- ----\n     1 <ordinal>\n", 0);
  // "(taken this one)" appears at both matching sections because verbose mode keeps searching, and
  // the later match replaces the earlier one.
  expect_run({"-d", path},
             "starting to process \"" + path + "\"\n" + verbose_headers +
                 "3 sections\n"
                 "import directory at offset 0x1000, length 0x28\n"
                 "section \".first\": RVA 0x1000, offset 0x400, length 0x200\n"
                 "  (taken this one)\n"
                 "section \"12345678\": RVA 0x3000, offset 0x800, length 0x200\n"
                 "section \".second\": RVA 0x1000, offset 0x600, length 0x200\n"
                 "  (taken this one)\n"
                 "\nfrom \"second.dll\":\nname table at 0x1100, address table at 0\n"
                 "  hint name\n  ---- ----\n     2 <ordinal>\n",
             0);
  // When no section holds it, verbose mode has listed them all.
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x5000, 0x28);
  // Written again as a second file after the directory was moved to 0x5000, which lies outside all
  // three sections.
  const std::string nowhere = image.write();
  expect_run({"-d", nowhere},
             "starting to process \"" + nowhere + "\"\n" + verbose_headers +
                 "3 sections\n"
                 "import directory at offset 0x5000, length 0x28\n"
                 "section \".first\": RVA 0x1000, offset 0x400, length 0x200\n"
                 "section \"12345678\": RVA 0x3000, offset 0x800, length 0x200\n"
                 "section \".second\": RVA 0x1000, offset 0x600, length 0x200\n"
                 "couldn't find import directory in sections\n"
                 "no happy - aborting\n",
             255);
}

// Every address is translated through the section that holds the directory,
// even one that belongs to another section; and the list ends at the first
// Name of 0, whatever the rest of that descriptor and the directory's Size say.
TEST(Dllneeds, ListFollowsTheDirectorysSectionAndEndsAtNameZero) {
  ImportImage image;
  // This section truly owns RVA 0x2000. A lookup of the owning section for each address would
  // reach file offset 0x800 and print wrong.dll.
  image.section(".rdata", 0x2000, 0x200, 0x800);
  // A size of 1 is less than one descriptor, yet the list is still read. It must not be 0, which
  // would mean no imports at all.
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, idata_rva, 1);
  // The third descriptor is complete and readable, so reading past the one with Name 0 would list
  // right.dll twice.
  image.unbound_descriptor(0x1000, 0x1100, 0x2000, 0)
      .unbound_descriptor(0x1014, 0x1100, 0, 0x1100)  // Name 0 ends the list
      .unbound_descriptor(0x1028, 0x1100, 0x2000, 0x1100);
  image.rva_text(0x2000, "wrong.dll");              // in .rdata, file offset 0x800
  // The translation is RVA - 0x1000 + 0x400, which puts 0x2000 at file offset 0x1400, behind the
  // raw data of both sections.
  image.put_text(0x400 + 0x1000, "right.dll");      // where .idata's translation of 0x2000 lands
  image.rva_put(0x1100, le32({0x80000005, 0}));
  const std::string path = image.write();
  expect_run({path}, path + "\n\nfrom \"right.dll\":\n  hint name\n  ---- ----\n     5 <ordinal>\n", 0);
}

// A function name is read up to 50 characters: one that fills the last 50
// bytes of the file without a zero is still whole.
TEST(Dllneeds, FunctionNameAtTheEndOfTheFile) {
  ImportImage image;
  // The entry leads to 0x13CC: two bytes of hint and 50 of name end exactly at 0x1400. Looking for
  // a zero at a 51st character would leave the file.
  image.unbound_descriptor(0x1000, 0x1100, 0x1080, 0).rva_text(0x1080, "m.dll").rva_put(0x1100, le32({idata_end - 52, 0}));
  image.rva16(idata_end - 52, 3).rva_put(idata_end - 50, std::vector<std::uint8_t>(50, 'n'));
  const std::string path = image.write();
  expect_run({path}, path + "\n\nfrom \"m.dll\":\n  hint name\n  ---- ----\n     3 " + std::string(50, 'n') + "\n",
             0);
}

// Reads that would leave the file end the listing with result 8; what was
// complete before stays printed.
struct BrokenCase {
  const char* what;
  // Applied to a sound one-module image; it overwrites only what the row is about.
  std::function<void(ImportImage&)> damage;
  // Tells how far the listing got: nothing, the module's heading, or the heading and its first
  // function.
  const char* listed;  // what comes between the file's name and the failure line
};

TEST(Dllneeds, UnreadableImportDataEndsTheListing) {
  // The heading is printed once the module name has been read and before the first table entry is,
  // so a bad table still leaves it in the output.
  const char* const module = "\nfrom \"m.dll\":\n  hint name\n  ---- ----\n";
  // Has to stay a named string for the whole test, because the rows keep pointers into it from
  // c_str().
  const std::string module_then_ordinal = std::string(module) + "     1 <ordinal>\n";
  const BrokenCase cases[] = {
      {"descriptor list runs off the file",
       [](ImportImage& i) {
         // The one descriptor fills the last 20 bytes, 0x13EC to 0x1400. It is listed in full, and
         // the read of the next one fails. Starting a single byte later, as the next row does,
         // cuts even the first.
         i.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, idata_end - 20, 0x28);
         i.unbound_descriptor(idata_end - 20, 0x1100, 0x1080, 0);
       },
       module_then_ordinal.c_str()},
      {"first descriptor already outside", [](ImportImage& i) { i.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, idata_end - 19, 20); },
       ""},
      {"module name far outside", [](ImportImage& i) { i.unbound_descriptor(0x1000, 0x1100, 0x90000000u, 0); }, ""},
      {"module name before the file", [](ImportImage& i) { i.unbound_descriptor(0x1000, 0x1100, 0x100, 0); }, ""},
      {"module name without its zero",
       [](ImportImage& i) {
         // A module name needs its zero inside the file. Without one nothing of the module is
         // printed, not even the heading.
         i.unbound_descriptor(0x1000, 0x1100, idata_end - 4, 0).rva_put(idata_end - 4, {'a', 'b', 'c', 'd'});
       },
       ""},
      {"name table entry cut by the file's end",
       [](ImportImage& i) { i.unbound_descriptor(0x1000, idata_end - 3, 0x1080, 0); }, module},
      {"name table without its zero entry",
       [](ImportImage& i) { i.unbound_descriptor(0x1000, idata_end - 4, 0x1080, 0).rva32(idata_end - 4, 0x80000001); },
       module_then_ordinal.c_str()},
      {"address table when there is no name table",
       [](ImportImage& i) { i.unbound_descriptor(0x1000, 0, 0x1080, idata_end - 4).rva32(idata_end - 4, 0x80000001); },
       module_then_ordinal.c_str()},
      {"hint cut by the file's end", [](ImportImage& i) { i.rva32(0x1104, idata_end - 1); },
       module_then_ordinal.c_str()},
      {"function name without its zero",
       [](ImportImage& i) {
         // Ten characters run into the end of the file with neither a zero nor the full 50, so
         // this name is refused, while one of 50 without a zero is accepted.
         i.rva32(0x1104, idata_end - 12).rva_put(idata_end - 10, std::vector<std::uint8_t>(10, 'f'));
       },
       module_then_ordinal.c_str()},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.what);
    ImportImage image;
    // One module with the single ordinal 1. The word at 0x1104 is the zero that ends its table;
    // some rows replace it with a second entry, so ordinal 1 is still listed before the failure.
    image.unbound_descriptor(0x1000, 0x1100, 0x1080, 0).rva_text(0x1080, "m.dll").rva_put(0x1100, le32({0x80000001, 0}));
    c.damage(image);
    const std::string path = image.write();
    // The file is given twice: a second listing in the output would mean that the failure had not
    // ended the run.
    expect_run({path, path},
               path + "\n" + c.listed + "!! import directory ended unexpectedly !!\nno happy - aborting\n", 255);
  }
}

TEST(Dllneeds, VerboseListingEndsTheSameWay) {
  ImportImage image;
  // The name table starts at 0x13FE, where only two of an entry's four bytes remain. Verbose mode
  // prints both table addresses before it reads an entry, so they appear ahead of the failure. The
  // address table at 0x1234 is only printed, never read.
  image.unbound_descriptor(0x1000, idata_end - 2, 0x1080, 0x1234).rva_text(0x1080, "m.dll");
  const std::string path = image.write();
  expect_run({"-d", path},
             "starting to process \"" + path + "\"\n" + verbose_headers +
                 "1 sections\n"
                 "import directory at offset 0x1000, length 0x28\n"
                 "section \".idata\": RVA 0x1000, offset 0x400, length 0x400\n"
                 "  (taken this one)\n"
                 "\nfrom \"m.dll\":\nname table at 0x13fe, address table at 0x1234\n"
                 "  hint name\n  ---- ----\n"
                 "!! import directory ended unexpectedly !!\n"
                 "no happy - aborting\n",
             255);
}

// The committed sample images, built by two different tool chains.
// two_modules() with a delay-load import table: WINMM.dll in the RVA form,
// then OLD.dll in the old form, whose name is an RVA and whose tables and
// name-table entry are VAs (ImageBase 0x400000, SizeOfImage 0x2000).
ImportImage with_delay_loads() {
  ImportImage image = two_modules();
  // The old form depends on the image base: a VA such as 0x4013C0 becomes the RVA 0x13C0 when
  // 0x400000 is taken off.
  image.optional_header(&IMAGE_OPTIONAL_HEADER32::ImageBase, 0x400000);
  image.optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfImage, 0x2000);
  // Delay-load descriptors are 32 bytes long, so 0x60 has room for the two used here and a zero
  // one at 0x1340 that ends the list.
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, 0x1300, 0x60);
  // The 1 in the first word marks the RVA form. Next come the module name, the module handle, the
  // address table and the name table, so the address table stands before the name table here.
  image.rva_put(0x1300, le32({1, 0x1380, 0x1390, 0x13A0, 0x13B0, 0, 0, 0}));
  image.rva_put(0x1320, le32({0, 0x138C, 0x401394, 0x4013D0, 0x4013C0, 0, 0, 0}));
  image.rva_text(0x1380, "WINMM.dll").rva_text(0x138C, "OLD.dll");
  image.rva_put(0x13B0, le32({0x12C0, 0x80000011, 0}));
  // In the old form the entry itself is a VA as well: 0x4012D0 leads to the hint and name at
  // 0x12D0.
  image.rva_put(0x13C0, le32({0x4012D0, 0}));
  image.hint_name(0x12C0, 5, "timeGetTime").hint_name(0x12D0, 1, "Old");
  return image;
}

const char* const delay_listing =
    "\nfrom \"WINMM.dll\" (delay-load):\n  hint name\n  ---- ----\n"
    "     5 timeGetTime         \n"
    "    17 <ordinal>\n"
    "\nfrom \"OLD.dll\" (delay-load):\n  hint name\n  ---- ----\n"
    "     1 Old                 \n";

TEST(Dllneeds, DelayLoadedImportsAfterTheOthersWithA) {
  const std::string path = with_delay_loads().write();
  // Without -a the listing is the ordinary one.
  expect_run({path}, quiet_listing(path), 0);
  expect_run({"-a", path}, quiet_listing(path) + delay_listing, 0);
  // Only parts of the verbose output are compared. The first begins with the last ordinary
  // functions, which proves that the delay-load part follows directly behind them.
  const RunResult verbose = run_dllneeds({"-ad", path});
  EXPECT_EQ(verbose.status, 0);
  EXPECT_NE(verbose.out.find(std::string(user32_functions) +
                             "delay-load import directory at offset 0x1300, length 0x60\n"
                             "\nfrom \"WINMM.dll\" (delay-load):\nname table at 0x13b0, address table at 0x13a0\n"),
            std::string::npos)
      << verbose.out;
  // Verbose mode prints the table addresses of the old form as they are stored, as VAs, though it
  // reads through the converted ones.
  EXPECT_NE(verbose.out.find("\nfrom \"OLD.dll\" (delay-load):\nname table at 0x4013c0, address table at 0x4013d0\n"),
            std::string::npos)
      << verbose.out;
  // A file with delay-loaded imports alone.
  ImportImage only = with_delay_loads();
  // An empty ordinary directory does not end the work on the file: "no imports" is printed and the
  // delay-loaded modules still follow.
  only.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0, 0);
  const std::string only_path = only.write();
  expect_run({"-a", only_path}, only_path + "\nno imports\n" + delay_listing, 0);
}

TEST(Dllneeds, DelayLoadFailuresWithA) {
  ImportImage broken = with_delay_loads();
  // A third descriptor whose name table begins two bytes before the file's end.
  broken.rva_put(0x1340, le32({1, 0x1380, 0, 0, 0x13FE, 0, 0, 0}));
  const std::string broken_path = broken.write();
  // Without -a the delay-load directory is not looked at, so the damage goes unnoticed and the
  // status is 0.
  expect_run({broken_path}, quiet_listing(broken_path), 0);
  expect_run({"-a", broken_path, broken_path},
             quiet_listing(broken_path) + delay_listing +
                 "\nfrom \"WINMM.dll\" (delay-load):\n  hint name\n  ---- ----\n"
                 "!! delay-load import directory ended unexpectedly !!\nno happy - aborting\n",
             255);
  ImportImage nowhere = with_delay_loads();
  nowhere.directory(pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, 0x200, 0x60);  // in the headers
  const std::string nowhere_path = nowhere.write();
  // The ordinary listing is complete before the delay-load directory is searched for, and it stays
  // in the output when that search fails.
  expect_run({"-a", nowhere_path, nowhere_path},
             quiet_listing(nowhere_path) + "couldn't find delay-load import directory in sections\nno happy - aborting\n",
             255);
}

TEST(Dllneeds, SampleImages) {
  // This directory starts at the odd address 0x2179 and lies in the second section, so neither
  // alignment nor the first section may be assumed. Its length of 0x50 is four descriptors: three
  // modules and the zero one. DisableThreadLibraryCalls is wider than the 20 columns and is
  // printed whole.
  const std::string lld = SAMPLES_DIR "/sample.dll";
  expect_run({"-d", lld},
             "starting to process \"" + lld + "\"\n"
             "file header at 0x7c\n"
             "optional header at 0x90\n"
             "data directories at 0xf0\n"
             "section headers at 0x170\n"
             "5 sections\n"
             "import directory at offset 0x2179, length 0x50\n"
             "section \".text\": RVA 0x1000, offset 0x400, length 0x200\n"
             "section \".rdata\": RVA 0x2000, offset 0x600, length 0x400\n"
             "  (taken this one)\n"
             "section \".data\": RVA 0x3000, offset 0xa00, length 0x200\n"
             "section \".rsrc\": RVA 0x4000, offset 0xc00, length 0xc00\n"
             "section \".reloc\": RVA 0x5000, offset 0x1800, length 0x200\n"
             "\n"
             "from \"KERNEL32.dll\":\n"
             "name table at 0x21cc, address table at 0x2208\n"
             "  hint name\n"
             "  ---- ----\n"
             "   249 DisableThreadLibraryCalls\n"
             "   709 GetProcessHeap      \n"
             "   849 HeapFree            \n"
             "  1018 OutputDebugStringA  \n"
             "     0 lstrlenA            \n"
             "\n"
             "from \"USER32.dll\":\n"
             "name table at 0x21e4, address table at 0x2220\n"
             "  hint name\n"
             "  ---- ----\n"
             "   593 LoadStringA         \n"
             "   632 MessageBoxA         \n"
             "\n"
             "from \"WS2_32.dll\":\n"
             "name table at 0x21f0, address table at 0x222c\n"
             "  hint name\n"
             "  ---- ----\n"
             "   111 WSAGetLastError     \n"
             "     8 <ordinal>\n"
             "     9 <ordinal>\n"
             "    14 <ordinal>\n"
             "    15 <ordinal>\n",
             0);

  // Quiet mode, and a section without raw data (.bss) in front of .idata.
  const std::string gnu = SAMPLES_DIR "/sample-mingw.dll";
  expect_run({gnu},
             gnu + "\n"
             "\n"
             "from \"KERNEL32.dll\":\n"
             "  hint name\n"
             "  ---- ----\n"
             "    82 CloseHandle         \n"
             "   453 GetCurrentProcessId \n"
             "   734 GetTickCount        \n"
             "  1365 Sleep               \n"
             "    83 lstrcmpA            \n"
             "\n"
             "from \"OLEAUT32.dll\":\n"
             "  hint name\n"
             "  ---- ----\n"
             "     2 <ordinal>\n"
             "     6 <ordinal>\n"
             "     7 <ordinal>\n",
             0);
}

// dllneeds starts nothing but itself: in particular not the locale library
// that modsurvey uses.
TEST(Dllneeds, DoesNotLinkIcu) {
  // The shell's "command -v" fails when there is no ldd, and the test is then skipped, not failed.
  if (std::system("command -v ldd >/dev/null 2>&1") != 0) GTEST_SKIP() << "ldd is not available";
  FILE* pipe = ::popen("ldd '" DLLNEEDS_PATH "' 2>&1", "r");
  ASSERT_NE(pipe, nullptr);
  std::string libraries;
  // A line longer than the buffer arrives in pieces. They are joined in the string and searched
  // only at the end, so a library name split between two reads is still found.
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe)) libraries += chunk;
  ::pclose(pipe);
  // Without this check a command that printed nothing would pass the search below, since an empty
  // text contains no library name either.
  ASSERT_FALSE(libraries.empty());
  EXPECT_EQ(libraries.find("libicu"), std::string::npos) << libraries;
}

}  // namespace
