// SPDX-License-Identifier: MIT
// The file behind a report: one that another process writes while it is
// reported (rewritten in place, as a copy onto it does, written over at its
// length, cut short, extended, or replaced by a rename over its name), and
// one of 4 GiB and more.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "image_builder.h"
#include "json_check.h"
#include "run_program.h"

namespace {

// Runs the command with its output to a pipe and, once the program has filled
// the pipe and waits to write more (so it has mapped the file and is in the
// middle of its report), lets `meddle` act on the file; then collects the rest.
struct MeddledRun {
  std::string out;
  int status = -1;
};
MeddledRun run_and_meddle(const std::string& command, const std::function<void()>& meddle) {
  MeddledRun run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  const int fd = ::fileno(pipe);
  // The pipe is full when it holds more than half its capacity (the first
  // short writes leave pages partly used) and takes no more for a while.
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  int before = -1;
  for (int waited = 0; waited < 2000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0) break;
    if (queued > capacity / 2 && queued == before) break;
    before = queued;
  }
  meddle();
  char chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, n);
  run.status = ::pclose(pipe);
  return run;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void write_whole(const std::string& path, const std::string& bytes, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | flags, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A relocation table of 64 KiB with every entry used: listing it with -r
// writes far more than the output buffer and a pipe hold together.
std::string relocation_image(std::uint32_t stamp) {
  constexpr std::uint32_t table_size = 64u << 10;
  ImageBuilder image;
  image.file_header(&IMAGE_FILE_HEADER::TimeDateStamp, stamp);
  image.section(".reloc", 0x1000, table_size, 0x400, 0x42000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x1000, table_size);
  std::vector<std::uint8_t> entries;
  for (std::uint32_t i = 0; i < 2044; ++i) entries.insert(entries.end(), {static_cast<std::uint8_t>(i), 0x30});
  for (std::uint32_t block = 0; block < table_size; block += 0x1000) {
    image.rva_put(0x1000 + block, le32({0x10000 + block, 0x1000}));
    image.rva_put(0x1000 + block + 8, entries);
  }
  return read_file(image.write("relocations-" + std::to_string(stamp) + ".dll"));
}

// One module importing 40,000 functions by name: far more listing than the
// buffer and a pipe hold.
std::string import_image(std::uint32_t stamp) {
  constexpr std::uint32_t count = 40000;
  ImageBuilder image;
  image.file_header(&IMAGE_FILE_HEADER::TimeDateStamp, stamp);
  image.section(".idata", 0x1000, 0x100 + 4 * (count + 1), 0x400, 0xC0000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 40);
  image.rva_put(0x1000, le32({0x1100, 0, 0, 0x1040, 0x1100}));
  image.rva_text(0x1040, "MANY.dll");
  image.rva_put(0x1050, le16({7}));
  image.rva_text(0x1052, "SomeFunction");
  for (std::uint32_t i = 0; i < count; ++i) image.rva32(0x1100 + 4 * i, 0x1050);
  return read_file(image.write("imports-" + std::to_string(stamp) + ".dll"));
}

struct ProgramRun {
  const char* name;
  std::string program;
  std::vector<std::string> options;
  bool json;
  std::string (*image)(std::uint32_t);
};

std::string command_of(const ProgramRun& run, const std::string& path) {
  std::string command = run.program;
  for (const std::string& option : run.options) command += " " + option;
  return command + " " + path + " 2>/dev/null";
}

const ProgramRun runs[] = {
    {"modsurvey", MODSURVEY_PATH, {"-r"}, false, relocation_image},
    {"modsurvey --json", MODSURVEY_PATH, {"-r", "--json"}, true, relocation_image},
    {"dllneeds", DLLNEEDS_PATH, {}, false, import_image},
    {"dllneeds --json", DLLNEEDS_PATH, {"--json"}, true, import_image},
};

// A file written anew under the report (truncated, then the bytes of another
// image written from the start, as cp onto an existing file does), or written
// over at its old length past its first page: the report ends with the line
// that says so, the file counts as failed, and the JSON object says
// "changed" and validates against its schema.
TEST(FileChanges, AFileWrittenWhileItIsReadFailsWithTheChangeLine) {
  enum Meddling { rewrite, overwrite_tail };
  for (const ProgramRun& run : runs) {
    for (const Meddling meddling : {rewrite, overwrite_tail}) {
      SCOPED_TRACE(std::string(run.name) + (meddling == rewrite ? ", rewritten" : ", written over at its end"));
      const std::string original = run.image(1000);
      const std::string other = run.image(2000);
      ASSERT_EQ(original.size(), other.size());
      const std::string path = write_scratch_file("changing.dll", original);
      const MeddledRun r = run_and_meddle(command_of(run, path), [&] {
        if (meddling == rewrite) {
          write_whole(path, other, O_TRUNC);
        } else {
          // Same length, same first page, a later modification time.
          const int fd = ::open(path.c_str(), O_WRONLY);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::pwrite(fd, "\xff\xff", 2, static_cast<off_t>(original.size() - 2)), 2);
          ::close(fd);
        }
      });
      ASSERT_TRUE(WIFEXITED(r.status)) << "killed by signal " << WTERMSIG(r.status);
      const bool dllneeds = run.program == DLLNEEDS_PATH;
      if (!run.json) {
        EXPECT_EQ(WEXITSTATUS(r.status), 255);
        const std::string end = std::string("\n!! file changed while it was read !!\n") +
                                (dllneeds ? "no happy - aborting\n" : "");
        EXPECT_TRUE(ends_with(r.out, end)) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
        continue;
      }
      EXPECT_EQ(WEXITSTATUS(r.status), 1);
      EXPECT_TRUE(ends_with(r.out, dllneeds ? "\"changed\":true,\"error\":\"!! file changed while it was read !!\","
                                              "\"status\":255,\"result\":9}\n"
                                            : "\"changed\":true,\"error\":\"!! file changed while it was read !!\","
                                              "\"status\":255}\n"))
          << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
      const JsonCheck check = schema_check(SCHEMA_DIR + std::string(dllneeds ? "/dllneeds.schema.json" : "/modsurvey.schema.json"), r.out);
      EXPECT_TRUE(check.ok) << check.text;
    }
  }
}

// What does not make the report a mix of two files stays as it was: a file
// renamed over the name (the report goes on reading the file it mapped) and
// an extension (the report reads the length it mapped) give the report of
// the undisturbed file. A file cut short ends with the shrink line, and its
// JSON object, which lacks the later parts, still validates.
TEST(FileChanges, RenameExtensionAndTruncationBehaveAsBefore) {
  for (const ProgramRun& run : runs) {
    SCOPED_TRACE(run.name);
    const std::string original = run.image(1000);
    const std::string path = write_scratch_file("steady.dll", original);
    const RunResult undisturbed = run_program(run.program, [&] {
      std::vector<std::string> args = run.options;
      args.push_back(path);
      return args;
    }());

    MeddledRun r = run_and_meddle(command_of(run, path), [&] {
      write_whole(path + ".new", run.image(2000), O_CREAT | O_TRUNC);
      ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
    });
    EXPECT_EQ(r.out, undisturbed.out) << "renamed over";
    EXPECT_EQ(WEXITSTATUS(r.status), undisturbed.status);

    write_whole(path, original, O_TRUNC);
    r = run_and_meddle(command_of(run, path), [&] { write_whole(path, std::string(4096, 'x'), O_APPEND); });
    EXPECT_EQ(r.out, undisturbed.out) << "extended";
    EXPECT_EQ(WEXITSTATUS(r.status), undisturbed.status);

    write_whole(path, original, O_TRUNC);
    r = run_and_meddle(command_of(run, path), [&] { ASSERT_EQ(::truncate(path.c_str(), 0x10000), 0); });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_NE(r.out.find("!! file shrank while it was read !!"), std::string::npos);
    EXPECT_EQ(r.out.find("!! file changed while it was read !!"), std::string::npos);
    if (run.json) {
      EXPECT_NE(r.out.find("\"shrank\":true"), std::string::npos);
      const bool dllneeds = run.program == DLLNEEDS_PATH;
      const JsonCheck check = schema_check(SCHEMA_DIR + std::string(dllneeds ? "/dllneeds.schema.json" : "/modsurvey.schema.json"), r.out);
      EXPECT_TRUE(check.ok) << check.text;
    }
  }
}

}  // namespace

namespace {

// A file of 4 GiB and more: the view holds its first 4 GiB less one byte,
// and the JSON gives the file's own length beside what was viewed. A sparse
// file, where the file system makes one.
TEST(FileSize, AFileOver4GiBHasItsRealSizeAndWhatWasViewed) {
  const std::string path = ImageBuilder().write("huge.dll");
  constexpr std::uint64_t length = (std::uint64_t{1} << 32) + 4096;
  if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0) GTEST_SKIP() << "no file of 4 GiB here";
  for (const std::string& program : {std::string(MODSURVEY_PATH), std::string(DLLNEEDS_PATH)}) {
    const RunResult r = run_program(program, {"--json", path});
    EXPECT_NE(r.out.find(",\"size\":4294971392,\"viewed\":4294967295,"), std::string::npos) << r.out;
  }
  // A smaller file has no "viewed".
  ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
  const RunResult r = run_modsurvey({"--json", path});
  EXPECT_NE(r.out.find(",\"size\":4096,"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"viewed\""), std::string::npos) << r.out;
  std::filesystem::remove(path);
}

}  // namespace
