// SPDX-License-Identifier: MIT
// The Windows platform layer as the programs use it: wildcard words expanded
// by the platform's directory search, and files that cannot be mapped with
// the reasons that the Linux build gives for the same causes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "image_builder.h"
#include "run_program.h"

namespace {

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

// The platform's search matches names regardless of case, its file systems
// hold one of b.dll and B.dll, not both, and it skips hidden files by their
// attribute (Wine gives it to names that begin with a dot). Its order is its
// own: one pattern's names are compared sorted.
TEST(DirectorySearch, WildcardWordsAreExpandedByThePlatform) {
  const std::string dir = scratch_directory();
  const std::string image = read_file(ImageBuilder().write());
  std::filesystem::create_directories(dir + "/sub/zdir.dll");
  std::filesystem::create_directories(dir + "/onlydirs/x1");
  for (const char* name : {"sub/b.dll", "sub/a.dll", "sub/.hidden.dll", "sub/c.exe", "sub/a[1].dll"}) {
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
      {{"sub/*.dll"}, {"sub/a.dll", "sub/a[1].dll", "sub/b.dll"}, 0},
      {{"sub/?.dll", "sub/c.exe"}, {"sub/a.dll", "sub/b.dll", "sub/c.exe"}, 0},
      {{"sub/?.DLL", "sub\\C.*"}, {"sub/a.dll", "sub/b.dll", "sub\\c.exe"}, 0},
      {{"sub\\..\\sub/a*"}, {"sub\\..\\sub\\a.dll", "sub\\..\\sub\\a[1].dll"}, 0},
      {{"sub/a[1]*"}, {"sub/a[1].dll"}, 0},                // brackets are plain characters
      {{"onlydirs/*", "sub/c.exe"}, {"sub/c.exe"}, 0},     // only directories: no argument
      {{"sub/*.none"}, {"sub/*.none"}, 255},               // no match: tried as a file name
      {{"nodir/*.dll"}, {"nodir/*.dll"}, 255},
  };
  for (const Case& c : cases) {
    const RunResult r = run_modsurvey(c.args, dir);
    std::vector<std::string> found = filename_lines(r.out);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.names) << c.args[0];
    EXPECT_EQ(r.status, c.status) << c.args[0];
  }
}

// dllneeds expands them the same way; a name found is a file even where it
// looks like options, and the word after --files-from names the list as it is.
TEST(DirectorySearch, DllneedsExpandsWildcardWordsToo) {
  const std::string dir = scratch_directory();
  ImageBuilder image;
  image.section(".text", 0x1000, 0x200, 0x400, 0x60000020);
  const std::string bytes = read_file(image.write());
  std::filesystem::create_directories(dir + "/sub");
  for (const char* name : {"sub/b.dll", "sub/a.dll", "-dk.dll"}) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  RunResult r = run_dllneeds({"sub/*.dll"}, dir);
  // The platform's order is its own.
  const std::string a = "sub/a.dll\nno imports\n", b = "sub/b.dll\nno imports\n";
  EXPECT_TRUE(r.out == a + b || r.out == b + a) << r.out;
  EXPECT_EQ(r.status, 0);
  r = run_dllneeds({"-*.dll"}, dir);
  EXPECT_EQ(r.out, "-dk.dll\nno imports\n");
  EXPECT_EQ(r.status, 0);
  r = run_dllneeds({"sub/*.none"}, dir);
  EXPECT_EQ(r.out, "sub/*.none\ncannot load file\nno happy - aborting\n");
  EXPECT_EQ(r.status, 255);
}

TEST(DirectorySearch, FilesThatCannotBeMappedSayWhy) {
  const std::string dir = scratch_directory();
  const std::string empty = write_scratch_file("empty.dll", std::string());
  struct Case {
    std::string name;
    const char* line;
    const char* reason;
  };
  const Case cases[] = {
      {dir + "/missing.dll", "(could not open)", "No such file or directory"},
      {dir, "(could not open)", "Is a directory"},
      {empty, "(mapping failed)", "empty file"},
      {"NUL", "(mapping failed)", "not a regular file"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_modsurvey({c.name});
    EXPECT_EQ(r.out, "filename: " + c.name + "\n" + c.line + "\n") << c.name;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.status, 255) << c.name;
  }
}

}  // namespace
