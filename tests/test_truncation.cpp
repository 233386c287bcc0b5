// SPDX-License-Identifier: MIT
// A file that another process cuts short while it is being read.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "image_builder.h"
#include "run_program.h"

namespace {

// Runs the command with its output to a pipe, cuts the file to its first 64
// KiB once the program has filled the pipe, and collects the rest.
struct CutRun {
  std::string out;
  int status = -1;
};
CutRun run_and_cut(const std::string& command, const std::string& path) {
  CutRun run;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe);
  run.out.append(chunk, n);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (::truncate(path.c_str(), 0x10000) != 0) run.out += "<truncate failed>";
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, n);
  run.status = ::pclose(pipe);
  return run;
}

TEST(Truncation, FileThatShrinksWhileMappedEndsItsReportCleanly) {
  // A relocation table of 32 MiB: listing it with -r writes far more than a
  // pipe holds, so the program is still reading the table when the test cuts
  // the file to its first 64 KiB.
  constexpr std::uint32_t table_size = 32u << 20;
  ImageBuilder image;
  image.section(".reloc", 0x1000, table_size, 0x400, 0x42000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x1000, table_size);
  for (std::uint32_t block = 0; block < table_size; block += 0x1000) {
    image.rva_put(0x1000 + block, le32({0x10000 + block, 0x1000}));
    image.rva_put(0x1000 + block + 8, le16({0x3000, 0x3004, 0x3008}));
  }
  const std::string path = image.write("shrinking.dll");

  const CutRun run = run_and_cut(std::string(MODSURVEY_PATH) + " -r " + path, path);
  const std::string& out = run.out;
  const int status = run.status;

  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 255);
  const std::string end = "      !! data inaccessible!!\n!! file shrank while it was read !!\n";
  ASSERT_GE(out.size(), end.size());
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
  EXPECT_EQ(out.find("Version Info:"), std::string::npos);
}

TEST(Truncation, DllneedsEndsTheListingOfAFileThatShrinks) {
  // One module importing 400,000 functions by name: far more listing than a
  // pipe holds.
  constexpr std::uint32_t count = 400000;
  ImageBuilder image;
  image.section(".idata", 0x1000, 0x100 + 4 * (count + 1), 0x400, 0xC0000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 40);
  image.rva_put(0x1000, le32({0x1100, 0, 0, 0x1040, 0x1100}));
  image.rva_text(0x1040, "MANY.dll");
  image.rva_put(0x1050, le16({7}));
  image.rva_text(0x1052, "SomeFunction");
  for (std::uint32_t i = 0; i < count; ++i) image.rva32(0x1100 + 4 * i, 0x1050);
  const std::string path = image.write("shrinking.dll");

  const CutRun run = run_and_cut(std::string(DLLNEEDS_PATH) + " " + path, path);
  ASSERT_TRUE(WIFEXITED(run.status)) << "killed by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 255);
  // Past the new end the name table reads as zeros and ends there.
  const std::string end = "     7 SomeFunction        \n!! file shrank while it was read !!\nno happy - aborting\n";
  ASSERT_GE(run.out.size(), end.size());
  EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
}

TEST(Truncation, ALongTextFromTheFileIsReadThroughTheBufferAndSeenToShrink) {
  // A description string of 8 MiB: far longer than the output buffer, so it
  // is copied piece by piece while the pipe drains; the file is cut under it.
  constexpr std::uint32_t length = 8u << 20;
  ImageBuilder image;
  image.section(".text", 0x1000, length + 0x200, 0x400, 0x60000020);
  image.put_text(0x600, std::string(length, 'd'));
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_COPYRIGHT, 0x1200, length);
  const std::string path = image.write("long-text.dll");

  const CutRun run = run_and_cut(std::string(MODSURVEY_PATH) + " " + path, path);
  ASSERT_TRUE(WIFEXITED(run.status)) << "killed by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 255);
  const std::string end = "\n!! file shrank while it was read !!\n";
  ASSERT_GE(run.out.size(), end.size());
  EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
  // The text was written in full: what lay past the new end reads as zeros.
  EXPECT_GE(run.out.size(), std::size_t{length});
}

}  // namespace
