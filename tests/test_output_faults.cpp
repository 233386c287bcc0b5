// SPDX-License-Identifier: MIT
// Where the report goes and what the process is given: every way that
// writing the report can fail is reported ("<program>: write error: <reason>"
// on standard error, exit status 255), an output that is not ready is waited
// for, and the limits of the process (stack, address space) do not change
// what is printed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "image_builder.h"
#include "run_program.h"

namespace {

const std::string sample = std::string(SAMPLES_DIR) + "/sample.dll";

struct Program {
  const char* name;
  const char* path;
  std::vector<std::string> options;
};
const Program programs[] = {{"modsurvey", MODSURVEY_PATH, {"-r"}}, {"dllneeds", DLLNEEDS_PATH, {"-d"}}};

struct ChildRun {
  std::string err;
  int status = -1;  // the exit status, or 128 + signal number
};

// Runs the program with standard input /dev/null, standard error to a file
// that is read back, and standard output as `setup` (run in the child just
// before the program starts) leaves it.
ChildRun run_child(const Program& program, const std::vector<std::string>& files,
                   const std::function<void()>& setup) {
  const std::string err_path = scratch_directory() + "/stderr";
  // Everything that allocates is done before the fork: another thread of the
  // test may hold the allocator's lock at that moment.
  std::vector<std::string> words = program.options;
  words.insert(words.end(), files.begin(), files.end());
  std::vector<char*> argv{const_cast<char*>(program.path)};
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(err, 2);
    setup();
    ::execv(program.path, argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  ChildRun run;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.err = read_file(err_path);
  return run;
}

void stdout_to(const char* path, int flags) {
  const int fd = ::open(path, flags, 0600);
  if (fd < 0) ::_exit(126);
  ::dup2(fd, 1);
  if (fd != 1) ::close(fd);
}

struct OutputFault {
  const char* what;
  int error;  // the errno whose text the message gives
  // Sets up standard output in the child; `scratch` is a fresh directory.
  std::function<void(const std::string& scratch)> setup;
};

const OutputFault output_faults[] = {
    {"a full device", ENOSPC, [](const std::string&) { stdout_to("/dev/full", O_WRONLY); }},
    {"closed", EBADF, [](const std::string&) { ::close(1); }},
    {"opened read-only", EBADF,
     [](const std::string& scratch) {
       const std::string path = scratch + "/read-only";
       ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0600));
       stdout_to(path.c_str(), O_RDONLY);
     }},
    {"a pipe whose reader left, SIGPIPE ignored", EPIPE,
     [](const std::string&) {
       int ends[2];
       if (::pipe(ends) != 0) ::_exit(126);
       ::close(ends[0]);
       ::dup2(ends[1], 1);
       ::close(ends[1]);
       ::signal(SIGPIPE, SIG_IGN);
     }},
    {"a file over the size limit, SIGXFSZ ignored", EFBIG,
     [](const std::string& scratch) {
       stdout_to((scratch + "/limited").c_str(), O_WRONLY | O_CREAT | O_TRUNC);
       const rlimit limit{256, 256};
       ::setrlimit(RLIMIT_FSIZE, &limit);
       ::signal(SIGXFSZ, SIG_IGN);
     }},
};

TEST(OutputFaults, EveryWriteErrorIsReportedWithStatus255) {
  for (const OutputFault& fault : output_faults) {
    for (const Program& program : programs) {
      SCOPED_TRACE(std::string(program.name) + ", standard output " + fault.what);
      const std::string scratch = scratch_directory();
      const ChildRun run = run_child(program, {sample}, [&] { fault.setup(scratch); });
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(run.err, std::string(program.name) + ": write error: " + std::strerror(fault.error) + "\n");
    }
  }
}

// Reports of about 1.5 MB: a base relocation table of 48,000 entries for
// modsurvey -r, and 40,000 functions imported by ordinal for both programs.
std::string long_report_image() {
  ImageBuilder image;
  constexpr std::uint32_t blocks = 24, entries = 2000, imports = 40000;
  constexpr std::uint32_t block_size = 8 + 2 * entries;
  constexpr std::uint32_t descriptor = 0x1000 + blocks * block_size + 8;
  constexpr std::uint32_t table = descriptor + 40;
  image.section(".data", 0x1000, table + 4 * imports + 0x20 - 0x1000, 0x400, 0xC0000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_BASERELOC, 0x1000, blocks * block_size);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, descriptor, 40);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    image.rva_put(0x1000 + b * block_size, le32({0x10000 + 0x1000 * b, block_size}));
    for (std::uint32_t i = 0; i < entries; ++i) {
      image.rva16(0x1000 + b * block_size + 8 + 2 * i, static_cast<std::uint16_t>(0x3000 | (i & 0xFFF)));
    }
  }
  image.rva_put(descriptor, le32({table, 0, 0, table + 4 * imports + 4, table}));
  for (std::uint32_t i = 0; i < imports; ++i) image.rva32(table + 4 * i, 0x80000000u | (i & 0xFFFF));
  image.rva_text(table + 4 * imports + 4, "ORDINALS.dll");
  return image.write("long-report.dll");
}

// Environment cases: each runs a program on files with its standard output
// and limits as the case sets them, and compares what it wrote with what it
// writes to an ordinary file.
struct Environment {
  const char* what;
  std::vector<std::string> (*files)();
  std::function<void()> limits;  // in the child, before the program starts
  bool nonblocking_slow_pipe;    // read the output through a non-blocking pipe, slowly
  bool sanitizer_safe;           // false: the limit leaves no room for the sanitizers' shadow memory
};

// A chain of 2,500 nested resource directories in a file of 64 KiB.
std::vector<std::string> deep_resource_chain() {
  ImageBuilder image;
  constexpr std::uint32_t levels = 2500;
  image.section(".rsrc", 0x1000, 0x10000, 0x400, 0x40000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_RESOURCE, 0x1000, 0x10000);
  for (std::uint32_t level = 0; level < levels; ++level) {
    image.rva_put(0x1000 + 24 * level + 12, le16({0, 1}));
    image.rva_put(0x1000 + 24 * level + 16, le32({1, 0x80000000u | (24 * (level + 1))}));
  }
  return {image.write("deep.dll")};
}

// A sparse file of 128 MiB whose export directory holds 58 million names,
// all of them in the view: an index of them all would take 235 MB. (The
// index is bounded whatever the file's size: a file of 5 GB that claims
// 0x7FFF0000 names behaves the same, but takes seconds to read.)
std::vector<std::string> export_names_beyond_memory() {
  ImageBuilder image;
  image.section(".edata", 0x1000, 0x8000000u - 0x400, 0x400, 0x40000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, 0x1000, 40);
  // Two slots, the second used; every name (all zeros) refers to the first.
  image.rva_put(0x1000, le32({0, 0, 0, 0x1030, 1, 2, 0x3800000u, 0x1040, 0x2000, 0x3000}));
  image.rva_text(0x1030, "sparse.dll");
  image.rva_put(0x1040, le32({0, 0xF8000000u}));
  const std::string path = image.write("sparse.dll");
  if (::truncate(path.c_str(), 0x8000000) != 0) return {};
  return {path};
}

std::vector<std::string> long_report() { return {long_report_image()}; }

void limit(int resource, rlim_t bytes) {
  const rlimit value{bytes, bytes};
  if (::setrlimit(resource, &value) != 0) ::_exit(126);
}

const Environment environments[] = {
    {"a stack of 256 KiB and a deep resource tree", deep_resource_chain, [] { limit(RLIMIT_STACK, 256 << 10); },
     false, true},
    {"256 MiB of address space and 58 million export names in a sparse file", export_names_beyond_memory,
     [] { limit(RLIMIT_AS, 256ull << 20); }, false, false},
    {"a non-blocking pipe that is read slowly", long_report, [] {}, true, true},
};

// Reads all of a pipe, waiting a little before each of the first reads so
// that the writer finds it full.
std::string drain_slowly(int fd) {
  std::string text;
  char chunk[16384];
  for (int reads = 0;; ++reads) {
    if (reads < 40) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      return text + "<read failed>";
    }
  }
}

TEST(Environment, TheReportIsTheSameWhateverTheProcessIsGiven) {
  for (const Environment& environment : environments) {
#if defined(__SANITIZE_ADDRESS__)
    if (!environment.sanitizer_safe) continue;
#endif
    const std::vector<std::string> files = environment.files();
    ASSERT_FALSE(files.empty()) << environment.what;
    for (const Program& program : programs) {
      SCOPED_TRACE(std::string(program.name) + " with " + environment.what);
      std::vector<std::string> args = program.options;
      args.insert(args.end(), files.begin(), files.end());
      const RunResult plain = program.path == std::string(MODSURVEY_PATH) ? run_modsurvey(args) : run_dllneeds(args);

      std::string out;
      ChildRun run;
      if (environment.nonblocking_slow_pipe) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread reader([&] { out = drain_slowly(ends[0]); });
        run = run_child(program, files, [&] {
          ::dup2(ends[1], 1);
          ::close(ends[0]);
          ::close(ends[1]);
          ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
        });
        ::close(ends[1]);
        reader.join();
        ::close(ends[0]);
      } else {
        const std::string out_path = scratch_directory() + "/stdout";
        run = run_child(program, files, [&] {
          stdout_to(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
          environment.limits();
        });
        out = read_file(out_path);
      }
      EXPECT_EQ(run.status, plain.status);
      EXPECT_EQ(run.err, plain.err);
      EXPECT_EQ(out.size(), plain.out.size());
      EXPECT_TRUE(out == plain.out);
      const std::size_t failure = out.find("!!");
      EXPECT_EQ(failure, std::string::npos) << out.substr(failure < 400 ? 0 : failure - 400, 500);
    }
  }
}

}  // namespace
