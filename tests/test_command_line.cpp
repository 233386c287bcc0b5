// SPDX-License-Identifier: MIT
// modsurvey's command line: options, the file loop, failures to map, and the
// expansion of wildcard patterns.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "image_builder.h"
#include "run_program.h"

namespace {

// The filename lines of a run, in order.
std::vector<std::string> filename_lines(const std::string& out) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while ((at = out.find("filename: ", at)) != std::string::npos) {
    const std::size_t end = out.find('\n', at);
    names.push_back(out.substr(at + 10, end - at - 10));
    at = end;
  }
  return names;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// An image with one base relocation block, so that -r shows in the report.
std::string image_with_relocations(const std::string& name) {
  ImageBuilder image;
  image.section(".reloc", 0x1000, 0x200, 0x400, 0x42000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x1000, 12);
  image.rva_put(0x1000, le32({0x2000, 12}));
  image.rva_put(0x1008, le16({0x3010, 0}));
  return image.write(name);
}

TEST(CommandLine, NoArgumentsPrintNothing) {
  const RunResult r = run_modsurvey({});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, RelocationOptionAffectsOnlyTheFilesAfterIt) {
  const std::string a = image_with_relocations("a.dll"), b = image_with_relocations("b.dll");
  const RunResult both = run_modsurvey({"-r", a, b});
  EXPECT_EQ(count(both.out, "(relocations skipped)"), 0u);
  EXPECT_EQ(filename_lines(both.out), (std::vector<std::string>{a, b}));
  const RunResult second = run_modsurvey({a, "-r", b});
  EXPECT_EQ(count(second.out, "(relocations skipped)"), 1u);
  EXPECT_LT(second.out.find("(relocations skipped)"), second.out.find("filename: " + b));
  EXPECT_EQ(second.status, 0);
}

TEST(CommandLine, UsageEndsTheRun) {
  const std::string a = ImageBuilder().write("a.dll"), b = ImageBuilder().write("b.dll");
  const RunResult r = run_modsurvey({a, "-?", b});
  EXPECT_EQ(filename_lines(r.out), std::vector<std::string>{a});
  EXPECT_NE(r.out.find("\nVersion Info:\n"), std::string::npos);
  EXPECT_EQ(r.err, "usage: modsurvey [-r] file ...\n");
  EXPECT_EQ(r.status, 255);
}

TEST(CommandLine, OptionsAreWholeCaseSensitiveWords) {
  const std::string dir = scratch_directory();
  const RunResult r = run_modsurvey({"-R", "-rr", "-h"}, dir);
  EXPECT_EQ(r.out, "filename: -R\n(could not open)\n");
  EXPECT_EQ(r.status, 255);
}

TEST(CommandLine, AFileHeldOpenForWritingCanBeRead) {
  const std::string path = ImageBuilder().write("open.dll");
  FILE* writer = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(writer, nullptr);
  const RunResult r = run_modsurvey({path});
  std::fclose(writer);
  EXPECT_NE(r.out.find("DOS-stub: 128 bytes\n"), std::string::npos);
  EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, WildcardPatterns) {
  const std::string dir = scratch_directory();
  const std::string image = read_file(ImageBuilder().write());
  std::filesystem::create_directories(dir + "/sub/zdir.dll");
  std::filesystem::create_directories(dir + "/onlydirs/x1");
  for (const char* name : {"sub/b.dll", "sub/a.dll", "sub/.hidden.dll", "sub/c.exe", "sub/B.dll", "sub/a[1].dll"}) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> names;
    int status;
  };
  const Case cases[] = {
      {{"sub/*.dll"}, {"sub/B.dll", "sub/a.dll", "sub/a[1].dll", "sub/b.dll"}, 0},
      {{"sub/?.dll", "sub/c.exe"}, {"sub/B.dll", "sub/a.dll", "sub/b.dll", "sub/c.exe"}, 0},
      {{"sub/a[1]*"}, {"sub/a[1].dll"}, 0},  // brackets are plain characters
      {{"onlydirs/*", "sub/c.exe"}, {"sub/c.exe"}, 0},  // only directories: no argument
      {{"sub/*.none", "sub/c.exe"}, {"sub/*.none"}, 255},  // no match: tried as a file name
      {{"nodir/*.dll"}, {"nodir/*.dll"}, 255},
  };
  for (const Case& c : cases) {
    const RunResult r = run_modsurvey(c.args, dir);
    EXPECT_EQ(filename_lines(r.out), c.names) << c.args[0];
    EXPECT_EQ(r.status, c.status) << c.args[0];
  }
}

// A name found by expansion is always a file, whatever it looks like.
TEST(CommandLine, NamesFoundByExpansionAreNeverOptions) {
  const std::string dir = scratch_directory();
  const std::string image = read_file(image_with_relocations("source.dll"));
  for (const char* name : {"-?", "-r", "-k", "--help", "a.dll"}) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }
  const RunResult r = run_modsurvey({"*"}, dir);
  EXPECT_EQ(filename_lines(r.out), (std::vector<std::string>{"--help", "-?", "-k", "-r", "a.dll"}));
  EXPECT_EQ(count(r.out, "(relocations skipped)"), 5u) << "\"-r\" found by expansion set the option";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // "-?" typed as a word is the usage option, never a pattern (it would match
  // "-r" and "-k" here).
  const RunResult usage = run_modsurvey({"a.dll", "-?"}, dir);
  EXPECT_EQ(filename_lines(usage.out), std::vector<std::string>{"a.dll"});
  EXPECT_EQ(usage.err, "usage: modsurvey [-r] file ...\n");
  EXPECT_EQ(usage.status, 255);
}

// Expansion lists regular files and symbolic links to them; a named pipe
// among the names is neither opened nor listed, so nothing blocks.
TEST(CommandLine, ExpansionListsOnlyRegularFiles) {
  const std::string dir = scratch_directory();
  const std::string image = read_file(ImageBuilder().write());
  std::FILE* f = std::fopen((dir + "/a.dll").c_str(), "wb");
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  ASSERT_EQ(::mkfifo((dir + "/b-pipe.dll").c_str(), 0644), 0);
  std::filesystem::create_directory(dir + "/c-dir.dll");
  std::filesystem::create_symlink("a.dll", dir + "/d-link.dll");
  std::filesystem::create_symlink("b-pipe.dll", dir + "/e-link-to-pipe.dll");
  std::filesystem::create_symlink("c-dir.dll", dir + "/f-link-to-dir.dll");
  std::filesystem::create_symlink("nowhere.dll", dir + "/g-dangling.dll");
  const RunResult r = run_program("/usr/bin/timeout", {"-s", "KILL", "30", MODSURVEY_PATH, "*.dll"}, dir);
  EXPECT_EQ(filename_lines(r.out), (std::vector<std::string>{"a.dll", "d-link.dll"}));
  EXPECT_EQ(r.status, 0);
  // Only pipes and the like: the pattern leaves no file name at all.
  EXPECT_EQ(run_modsurvey({"b-*", "e-*"}, dir).out, "");
}

// Runs of '*' count as one: a pattern of 131,000 of them matches every name.
TEST(CommandLine, PatternOfManyStars) {
  const std::string dir = scratch_directory();
  std::filesystem::create_directories(dir + "/sub");
  for (const char* name : {"x.dll", "y.exe", "zz"}) {
    std::FILE* f = std::fopen((dir + "/sub/" + name).c_str(), "wb");
    std::fputs("MZ", f);
    std::fclose(f);
  }
  const std::string stars(131000, '*');
  EXPECT_EQ(filename_lines(run_modsurvey({"sub/" + stars}, dir).out),
            (std::vector<std::string>{"sub/x.dll", "sub/y.exe", "sub/zz"}));
  const std::string some(40000, '*');  // a word may have up to 128 KiB
  EXPECT_EQ(filename_lines(run_modsurvey({"sub/" + some + "." + some + "e" + some}, dir).out),
            std::vector<std::string>{"sub/y.exe"});
}

}  // namespace
