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

TEST(Truncation, FileThatShrinksWhileMappedEndsItsReportCleanly) {
  // A relocation table of 32 MiB: listing it with -r writes far more than a
  // pipe holds, so the program is still reading the table when the test cuts
  // the file to its first 64 KiB.
  constexpr std::uint32_t table_size = 32u << 20;
  ImageBuilder image;
  image.section(".reloc", 0x1000, table_size, 0x400, 0x42000040);
  image.directory(pe::dir_basereloc, 0x1000, table_size);
  for (std::uint32_t block = 0; block < table_size; block += 0x1000) {
    image.rva_put(0x1000 + block, le32({0x10000 + block, 0x1000}));
    image.rva_put(0x1000 + block + 8, le16({0x3000, 0x3004, 0x3008}));
  }
  const std::string path = image.write("shrinking.dll");

  const std::string command = std::string(MODSURVEY_PATH) + " -r " + path + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[4096];
  ASSERT_GT(std::fread(chunk, 1, sizeof chunk, pipe), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(::truncate(path.c_str(), 0x10000), 0);
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  const int status = ::pclose(pipe);

  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 255);
  const std::string end = "      !! data inaccessible!!\n!! file shrank while it was read !!\n";
  ASSERT_GE(out.size(), end.size());
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
  EXPECT_EQ(out.find("Version Info:"), std::string::npos);
}

}  // namespace
