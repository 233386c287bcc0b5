// SPDX-License-Identifier: MIT
// The manual pages: they render without a single warning (with groff and
// through man), follow the usual layout of section 1 pages, stay in step with
// what the programs print (usage texts, failure texts, exit statuses), and are
// installed with the programs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "image_builder.h"
#include "run_program.h"

namespace {

// Checks the troff sources of the pages against the programs they describe. Small helpers read a
// page afresh on each call and reduce it to unescaped text, a list of headings or a set of exit
// statuses. The tests then run the programs, often on tiny files made to provoke one particular
// message, and look up what was printed in that text. Groff, man and the install step are run as
// child processes and judged by their exit status and output.
const std::string man_dir = MANPAGE_DIR;

// The full path of a program found on PATH, or the empty text.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  // With PATH unset the two standard directories are searched. An empty entry, as between the
  // colons of "/bin::/opt", stands for the current directory and so becomes ".".
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string page_path(const std::string& program) { return man_dir + "/" + program + ".1"; }

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement is not itself replaced again.
  // When `to` is empty it resumes at the same index, where the rest of the text has moved up: both
  // escapes in "\fB\fBx" are removed. An empty `from` would match everywhere and must not be
  // passed.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The page's source with the escapes that the pages use turned back into the
// characters they stand for, so that texts the programs print can be looked
// up in it.
std::string plain_source(const std::string& program) {
  std::string text = read_file(page_path(program));
  for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"}) text = replace_all(text, font, "");
  text = replace_all(text, "\\-", "-");
  text = replace_all(text, "\\(aq", "'");
  text = replace_all(text, "\\(dq", "\"");
  text = replace_all(text, "\\&", "");
  text = replace_all(text, "\\|", "");
  text = replace_all(text, "\\ ", " ");
  // This has to come last, because it produces bare backslashes. Done first, it would turn "\e-"
  // into "\-", which the replacement of "\-" would then shorten to "-", losing the backslash that
  // the reader of the page sees.
  text = replace_all(text, "\\e", "\\");
  return text;
}

// Blank lines inside the text are kept as empty strings, but a final newline adds none: "a\n\nb\n"
// gives "a", "" and "b". An empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The section headings (.SH) in their order.
std::vector<std::string> headings(const std::string& program) {
  std::vector<std::string> found;
  for (std::string line : lines_of(read_file(page_path(program)))) {
    if (line.rfind(".SH ", 0) != 0) continue;
    line = line.substr(4);
    // The quotes are optional around a heading of several words, so both spellings must compare
    // equal. The size test keeps a lone quote from counting as both the opening and the closing
    // one.
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    found.push_back(line);
  }
  return found;
}

// The statuses listed under EXIT STATUS: each ".TP" is followed by ".B n".
std::set<int> documented_statuses(const std::string& program) {
  std::set<int> statuses;
  bool inside = false, after_tp = false;
  for (const std::string& line : lines_of(read_file(page_path(program)))) {
    // Each section heading decides anew whether the lines that follow count, so the next heading
    // after EXIT STATUS ends the collection.
    if (line.rfind(".SH", 0) == 0) inside = line == ".SH \"EXIT STATUS\"" || line == ".SH EXIT STATUS";
    if (!inside) continue;
    static const std::regex status_line(R"(^\.B ([0-9]+)$)");
    std::smatch m;
    if (after_tp && std::regex_match(line, m, status_line)) statuses.insert(std::stoi(m[1]));
    // Set only after the line has been tested, so that it speaks of the line directly before. A
    // ".B 1" further down in a paragraph is therefore not taken for a status.
    after_tp = line == ".TP";
  }
  return statuses;
}

// A missing text is reported without ending the test, so one run shows all the texts that a page
// lacks. An empty text would be found in every page, which is why blank lines are left out by the
// caller below.
void expect_mentioned(const std::string& program, const std::string& text) {
  EXPECT_NE(plain_source(program).find(text), std::string::npos)
      << program << ".1 does not mention the text \"" << text << "\"";
}

// Every line of `out` (blank lines aside) is named in the page.
void expect_lines_mentioned(const std::string& program, const std::string& out) {
  for (const std::string& line : lines_of(out))
    if (!line.empty()) expect_mentioned(program, line);
}

// The loops over both pages take their names from here. The help test maps every name other than
// "modsurvey" to the path of dllneeds, so a further program needs a change there too.
const std::vector<std::string> programs = {"modsurvey", "dllneeds"};

TEST(ManPages, RenderWithoutWarningsInGroff) {
  const std::string groff = find_on_path("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  for (const std::string& program : programs) {
    // Here -ww turns on all warnings and -z suppresses the formatted page. Warnings alone need not
    // change the exit status, so the error output has to be compared as well.
    const RunResult r = run_program(groff, {"-man", "-Tutf8", "-ww", "-z", page_path(program)});
    EXPECT_EQ(r.err, "") << program << ".1";
    EXPECT_EQ(r.status, 0) << program << ".1";
  }
}

TEST(ManPages, RenderWithoutWarningsThroughMan) {
  const std::string man = find_on_path("man");
  if (man.empty()) GTEST_SKIP() << "man is not installed (Debian package man-db)";
  for (const std::string& program : programs) {
    const RunResult r = run_program(man, {"--warnings=w", "-l", page_path(program)});
    EXPECT_EQ(r.err, "") << program << ".1";
    EXPECT_EQ(r.status, 0) << program << ".1";
    // An empty rendering would also be free of warnings; finding two headings in the output shows
    // that the page was really formatted.
    EXPECT_NE(r.out.find("SYNOPSIS"), std::string::npos) << program << ".1";
    EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos) << program << ".1";
  }
}

TEST(ManPages, HaveTheUsualSectionsInTheUsualOrder) {
  const std::vector<std::string> expected = {"NAME",        "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                             "EXIT STATUS", "EXAMPLES", "SEE ALSO"};
  for (const std::string& program : programs) EXPECT_EQ(headings(program), expected) << program << ".1";
}

TEST(ManPages, TitleLineNamesTheProgramSectionAndPackageVersion) {
  for (const std::string& program : programs) {
    std::string upper = program;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string first = lines_of(read_file(page_path(program))).at(0);
    EXPECT_EQ(first.rfind(".TH " + upper + " 1 ", 0), 0u) << first;
    // When the project's version changes, the footer of both pages changes with it.
    EXPECT_NE(first.find("\"pe32-survey " PROJECT_VERSION "\""), std::string::npos)
        << first << "\n(the project version is " PROJECT_VERSION ")";
    const std::vector<std::string> lines = lines_of(read_file(page_path(program)));
    const auto name = std::find(lines.begin(), lines.end(), ".SH NAME");
    ASSERT_NE(name, lines.end());
    // These are raw source lines, not the result of plain_source(), so the dash after the program
    // name must still be written as the escape "\-".
    EXPECT_EQ((name + 1)->rfind(program + " \\- ", 0), 0u) << *(name + 1);
  }
}

TEST(ManPages, QuoteTheUsageTextsThatTheProgramsPrint) {
  const RunResult modsurvey = run_modsurvey({"-?"});
  ASSERT_EQ(modsurvey.status, 255);
  ASSERT_FALSE(modsurvey.err.empty());
  expect_lines_mentioned("modsurvey", modsurvey.err);

  const RunResult dllneeds = run_dllneeds({"-?"});
  ASSERT_EQ(dllneeds.status, 255);
  ASSERT_FALSE(dllneeds.err.empty());
  expect_lines_mentioned("dllneeds", dllneeds.err);
}

TEST(ManPages, DescribeEveryOptionThatTheHelpLists) {
  for (const std::string& program : programs) {
    const RunResult help = run_program(program == "modsurvey" ? MODSURVEY_PATH : DLLNEEDS_PATH, {"--help"});
    ASSERT_EQ(help.status, 0) << program;
    int options = 0;
    for (const std::string& line : lines_of(help.out)) {
      if (line.rfind("  -", 0) != 0) continue;
      ++options;
      // Takes the word that starts at column 2: in "  -r  text" the next space is at 4, and 4 - 2
      // gives the two characters "-r". If no space follows, the length is huge and substr() stops
      // at the end of the line.
      const std::string option = line.substr(2, line.find(' ', 2) - 2);
      // An option that takes an argument: its tag names both.
      if (plain_source(program).find("\n.BI " + option + " \"") != std::string::npos) continue;
      // The newlines on both sides demand a tag line of its own, so a mention in running text or a
      // longer option with the same beginning does not count.
      expect_mentioned(program, "\n.B " + option + "\n");
    }
    // Without a minimum, a change in the indentation of the help would match no line and let the
    // test pass with nothing checked.
    EXPECT_GE(options, 5) << program;
  }
}

TEST(ManPages, ListExactlyTheExitStatusesOfThePrograms) {
  EXPECT_EQ(documented_statuses("modsurvey"), (std::set<int>{0, 1, 255}));
  EXPECT_EQ(documented_statuses("dllneeds"), (std::set<int>{0, 1, 255}));
}

TEST(ManPages, ModsurveyPageNamesTheFailureTextsItPrints) {
  const std::string empty = write_scratch_file("empty.dll", std::string());
  const std::string text = write_scratch_file("notes.txt", std::string("just some text, no image\n"));
  // The filler also covers the four bytes at offset 60, so the header offset reads 0x7F7F7F7F, far
  // past the end of this 202-byte file.
  const std::string dos = write_scratch_file("dos.exe", std::string("MZ") + std::string(200, '\x7f'));
  const std::string dir = scratch_directory();

  RunResult r = run_modsurvey({empty});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "filename: " + empty + "\n(mapping failed)\n");
  expect_mentioned("modsurvey", "(mapping failed)");

  r = run_modsurvey({dir + "/missing.dll"});
  EXPECT_EQ(r.status, 255);
  expect_mentioned("modsurvey", "(could not open)");
  EXPECT_NE(r.out.find("(could not open)"), std::string::npos);

  r = run_modsurvey({dir});
  EXPECT_EQ(r.out, "filename: " + dir + "\n(could not open)\n") << "a directory fails to open";

  r = run_modsurvey({text, dos});
  EXPECT_EQ(r.status, 0);
  for (const char* line : {"unknown type of file", "(no PE header, probably DOS executable)", "(no version info)"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
    expect_mentioned("modsurvey", line);
  }
}

TEST(ManPages, ModsurveyPageNamesTheDirectoriesAndTheRelocationOption) {
  ImageBuilder image;
  image.section(".reloc", 0x1000, 0x200, 0x400, 0x42000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x1000, 12);
  // One relocation block for the page at 0x2000. Its size of 12 is the 8-byte header plus two
  // 2-byte entries, equal to the directory size above. The entry 0x3010 is type 3 at offset 0x010,
  // and the zero entry is padding.
  image.rva_put(0x1000, le32({0x2000, 12}));
  image.rva_put(0x1008, le16({0x3010, 0}));
  const std::string file = image.write("relocs.dll");

  const RunResult r = run_modsurvey({file});
  ASSERT_EQ(r.status, 0);
  ASSERT_NE(r.out.find("    (relocations skipped)"), std::string::npos);
  expect_mentioned("modsurvey", "(relocations skipped)");

  // Every directory name that the sample announces is explained in the page.
  const std::string sample = std::string(SAMPLES_DIR) + "/sample.dll";
  struct stat st{};
  if (::stat(sample.c_str(), &st) != 0) GTEST_SKIP() << "no " << sample;
  const RunResult s = run_modsurvey({"-r", sample});
  ASSERT_EQ(s.status, 0);
  static const std::regex announcement(R"(^ *at offset [0-9a-fx]+ \([0-9]+ bytes\): ([A-Za-z ]+)$)");
  int announced = 0;
  for (const std::string& line : lines_of(s.out)) {
    std::smatch m;
    if (!std::regex_match(line, m, announcement)) continue;
    ++announced;
    expect_mentioned("modsurvey", m[1]);
  }
  // Guards against a changed output format that the pattern no longer matches, which would leave
  // no name to look up.
  EXPECT_GT(announced, 0);
}

TEST(ManPages, DllneedsPageNamesTheFailureTextsItPrints) {
  const std::string empty = write_scratch_file("empty.dll", std::string());
  const std::string text = write_scratch_file("notes.txt", std::string(100, 'x'));
  // At 22 bytes the file ends before offset 60, where the DOS header keeps the position of the NT
  // headers.
  const std::string short_mz = write_scratch_file("short.exe", std::string("MZ") + std::string(20, '\0'));
  // The file has 128 bytes, so a header offset of 0x70 (112) leaves 16, fewer than the 24 that the
  // signature and file header take by themselves.
  std::string far_header = std::string("MZ") + std::string(126, '\0');
  far_header[60] = '\x70';  // e_lfanew 0x70: the NT headers would run past the end
  const std::string far = write_scratch_file("far.exe", far_header);
  std::string wrong_signature = std::string("MZ") + std::string(398, '\0');
  wrong_signature[60] = '\x40';
  // The length is given because a plain literal would stop at its first zero byte and replace the
  // four bytes by only two, shortening the file.
  wrong_signature.replace(0x40, 4, std::string("NE\0\0", 4));
  const std::string ne = write_scratch_file("ne.exe", wrong_signature);

  for (const std::string& file : {empty, text, short_mz, far, ne}) {
    const RunResult r = run_dllneeds({"-d", file});
    EXPECT_EQ(r.status, 255) << file;
    const std::vector<std::string> lines = lines_of(r.out);
    // At least two lines must follow the name line, so the loop below cannot pass by having
    // nothing to look up.
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines.front(), "starting to process \"" + file + "\"");
    // Everything after the first line is failure text.
    for (std::size_t i = 1; i < lines.size(); ++i) expect_mentioned("dllneeds", lines[i]);
  }

  // Quiet mode: the name line, then only failure text.
  const std::string no_sections = ImageBuilder().write("bare.dll");
  const RunResult bare = run_dllneeds({no_sections});
  EXPECT_EQ(bare.status, 255);
  EXPECT_EQ(bare.out, no_sections + "\nno sections???\nno happy - aborting\n");
  expect_mentioned("dllneeds", "no sections???");

  ImageBuilder image;
  image.section(".text", 0x1000, 0x200, 0x400, 0x60000020);
  const RunResult no_imports = run_dllneeds({image.write("plain.dll")});
  EXPECT_EQ(no_imports.status, 0);
  EXPECT_NE(no_imports.out.find("no imports"), std::string::npos);
  expect_mentioned("dllneeds", "no imports");
}

TEST(ManPages, AreInstalledWithTheProgramsUnderThePrefix) {
  const std::string prefix = scratch_directory() + "/prefix";
  // Installing copies what is already in the build tree and does not build it, so the programs
  // must be up to date before this test runs. The prefix lies in the scratch directory to keep the
  // system's own directories untouched.
  const RunResult r = run_program(CMAKE_COMMAND_PATH, {"--install", BUILD_TREE, "--prefix", prefix});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& program : programs) {
    EXPECT_EQ(::access((prefix + "/bin/" + program).c_str(), X_OK), 0) << program;
    const std::string page = prefix + "/share/man/man1/" + program + ".1";
    EXPECT_TRUE(std::filesystem::exists(page) || std::filesystem::exists(page + ".gz")) << page;
    // The schemas that the pages name, as in the source tree.
    const std::string schema = program + ".schema.json";
    EXPECT_EQ(read_file(prefix + "/share/pe32-survey/" + schema), read_file(std::string(SCHEMA_DIR) + "/" + schema));
    expect_mentioned(program, "share/pe32-survey/" + schema);
  }
  // The installed modsurvey is the program itself, not a leftover.
  const RunResult usage = run_program(prefix + "/bin/modsurvey", {"-?"});
  EXPECT_EQ(usage.status, 255);
  EXPECT_EQ(usage.err, "usage: modsurvey [-r] file ...\n");
}

}  // namespace
