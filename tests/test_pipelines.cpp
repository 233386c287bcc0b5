// SPDX-License-Identifier: MIT
// Both programs in pipelines: the names of a list (--files-from, -0), the
// exit statuses that xargs goes on after, and the progress line on a terminal.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "image_builder.h"
#include "json_check.h"
#include "progress.h"
#include "run_program.h"

namespace {

const std::string modsurvey = MODSURVEY_PATH;
const std::string dllneeds = DLLNEEDS_PATH;

RunResult run_shell(const std::string& command) { return run_program("/bin/sh", {"-c", command}); }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::size_t lines_in(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What each program prints for a name that cannot be opened, under -k.
std::string not_opened(const std::string& program, const std::string& name) {
  return program == modsurvey ? "filename: " + name + "\n(could not open)\n" : name + "\ncannot load file\n";
}

// The names of a list take the list's place among the words; each one is a
// file, even one that looks like an option or holds a wildcard; empty lines
// are skipped and the last name needs no separator.
TEST(FilesFrom, TheNamesOfAListAreFilesAtItsPlace) {
  const std::string dir = scratch_directory();
  ImageBuilder image;
  image.section(".text", 0x1000, 0x200, 0x400, 0x60000020);
  const std::string good = image.write("good.dll");
  const std::string other = ImageBuilder().write("other.dll");
  const std::vector<std::string> names = {good, "-k", "--json", dir + "/*.dll", "-0", other};
  for (const std::string& program : {modsurvey, dllneeds}) {
    for (const bool nul : {false, true}) {
      SCOPED_TRACE(program + (nul ? " -0" : ""));
      const char separator = nul ? '\0' : '\n';
      std::string list(1, separator);  // an empty name first
      for (const std::string& name : names) list += name + separator + separator;
      list.pop_back();
      list.pop_back();  // the last name without its separator
      const std::string list_path = write_scratch_file("names.list", list);

      std::vector<std::string> args = {"-k"};
      if (nul) args.push_back("-0");
      for (const std::string& word : {other, std::string("--files-from"), list_path, good}) args.push_back(word);
      const RunResult r = run_program(program, args);

      const std::string good_out = run_program(program, {good}).out;
      std::string other_out = run_program(program, {"-k", other}).out;
      std::string expected = other_out + good_out;
      for (const char* word : {"-k", "--json"}) expected += not_opened(program, word);
      expected += not_opened(program, dir + "/*.dll") + not_opened(program, "-0") + other_out + good_out;
      EXPECT_EQ(r.out, expected);
      EXPECT_EQ(r.status, 1);
    }
  }
}

TEST(FilesFrom, StandardInputAndAListThatCannotBeRead) {
  const std::string good = ImageBuilder().write("good.dll");
  const std::string missing = scratch_directory() + "/missing.dll";
  for (const std::string& program : {modsurvey, dllneeds}) {
    SCOPED_TRACE(program);
    const std::string name = program == modsurvey ? "modsurvey" : "dllneeds";
    RunResult r = run_shell("printf '%s\\n%s' " + quoted(good) + " " + quoted(missing) + " | " + program +
                            " --json --files-from -");
    EXPECT_EQ(lines_in(r.out), 2u) << r.out;
    EXPECT_TRUE(canonical_json(r.out).ok);
    EXPECT_EQ(r.err, name + ": " + missing + ": No such file or directory\n");
    EXPECT_EQ(r.status, 1);

    r = run_program(program, {"--json", good, "--files-from", missing, good});
    EXPECT_EQ(lines_in(r.out), 1u) << "the run ends at the list";
    EXPECT_EQ(r.err, name + ": " + missing + ": No such file or directory\n");
    EXPECT_EQ(r.status, 255);

    r = run_program(program, {"--files-from"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("usage: ", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 255);
  }
}

// The report of a name is written while the list is still open: a program
// that waited for the list's end (or for its buffer to fill) would keep a
// pipeline waiting.
TEST(FilesFrom, ReportsAreWrittenBeforeTheListEnds) {
  ImageBuilder image;
  image.section(".text", 0x1000, 0x200, 0x400, 0x60000020);
  const std::string good = image.write("good.dll");
  for (const std::string& program : {modsurvey, dllneeds}) {
    SCOPED_TRACE(program);
    int names[2], reports[2];
    ASSERT_EQ(::pipe(names), 0);
    ASSERT_EQ(::pipe(reports), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(names[0], 0);
      ::dup2(reports[1], 1);
      for (int fd : {names[0], names[1], reports[0], reports[1]}) ::close(fd);
      ::execl(program.c_str(), program.c_str(), "--json", "--files-from", "-", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(names[0]);
    ::close(reports[1]);
    const std::string line = good + "\n";
    ASSERT_EQ(::write(names[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // The first object arrives while the list is still open.
    std::string out;
    pollfd ready{reports[0], POLLIN, 0};
    while (out.find('\n') == std::string::npos && ::poll(&ready, 1, 10000) == 1) {
      char chunk[4096];
      const ssize_t n = ::read(reports[0], chunk, sizeof chunk);
      if (n <= 0) break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(lines_in(out), 1u) << out;
    ::close(names[1]);
    char chunk[4096];
    while (::read(reports[0], chunk, sizeof chunk) > 0) {
    }
    ::close(reports[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// xargs goes on after a command that ends with 1 to 125 and ends with 123,
// but stops at one that ends with 255: over a tree with files that cannot
// be read, every file gets its object.
TEST(ExitStatus, XargsInParallelGetsAnObjectForEveryFile) {
  const std::string dir = scratch_directory();
  ImageBuilder image;
  image.section(".text", 0x1000, 0x200, 0x400, 0x60000020);
  std::size_t files = 0;
  for (int i = 0; i < 12; ++i, ++files)
    std::ofstream(dir + "/image" + std::to_string(i) + ".dll", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
  std::filesystem::create_directories(dir + "/sub");
  std::ofstream(dir + "/sub/empty.dll").close();
  ++files;
  ASSERT_EQ(::mkfifo((dir + "/sub/pipe.dll").c_str(), 0600), 0);
  ++files;
  ASSERT_EQ(::symlink("nowhere.dll", (dir + "/sub/dangling.dll").c_str()), 0);
  ++files;
  for (const std::string& program : {modsurvey, dllneeds}) {
    SCOPED_TRACE(program);
    const std::string find = "find " + quoted(dir) + " ! -type d -print0 | xargs -0 -P 4 -n 3 " + program;
    RunResult r = run_shell(find + " --json");
    EXPECT_EQ(r.status, 123);
    EXPECT_EQ(lines_in(r.out), files) << r.out;
    EXPECT_TRUE(canonical_json(r.out).ok);
    // The text under -k likewise.
    r = run_shell(find + " -k");
    EXPECT_EQ(r.status, 123);
    EXPECT_EQ(lines_in(r.err), 3u) << r.err;
    // The same through one list.
    r = run_shell("find " + quoted(dir) + " ! -type d -print0 | " + program + " --json -0 --files-from -");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_in(r.out), files) << r.out;
  }
}

// Runs the command with standard error on a pseudo-terminal and standard
// output to `out_path`; gives what the terminal received, and the status.
RunResult run_on_terminal(const std::vector<std::string>& command, const std::string& out_path) {
  static const char* const script = R"(
import os, pty, subprocess, sys
master, slave = pty.openpty()
with open(sys.argv[1], 'wb') as out:
    child = subprocess.Popen(sys.argv[2:], stdin=subprocess.DEVNULL, stdout=out, stderr=slave)
os.close(slave)
seen = b''
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
sys.stdout.buffer.write(seen)
sys.exit(child.wait())
)";
  std::vector<std::string> args = {"-c", script, out_path};
  args.insert(args.end(), command.begin(), command.end());
  return run_program(PYTHON3_PATH, args);
}

TEST(Progress, ALineOnATerminalThatIsErasedAtTheEnd) {
  const std::string good = ImageBuilder().write("good.dll");
  const std::string missing = scratch_directory() + "/missing.dll";
  const std::string out_path = scratch_directory() + "/out";
  for (const std::string& program : {modsurvey, dllneeds}) {
    SCOPED_TRACE(program);
    const std::string name = program == modsurvey ? "modsurvey" : "dllneeds";
    const RunResult plain = run_program(program, {"-k", good, missing, good});
    const RunResult r = run_on_terminal({program, "--progress", "-k", good, missing, good}, out_path);
    EXPECT_EQ(r.status, plain.status);
    EXPECT_EQ(read_file(out_path), plain.out) << "standard output is untouched";
    // The first file is shown at once, of the three named; the message about
    // the missing file gets a line of its own; the line is erased at the end.
    EXPECT_NE(r.out.find("\r0 of 3 files, 0 B, 0 B/s: " + good + "\033[K"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r\033[K" + name + ": " + missing + ": No such file or directory\r\n"),
              std::string::npos)
        << r.out;
    const std::string erase = "\r\033[K";
    ASSERT_GE(r.out.size(), erase.size());
    EXPECT_EQ(r.out.substr(r.out.size() - erase.size()), erase) << r.out;

    // Not a terminal: nothing but the message.
    const RunResult piped = run_program(program, {"--progress", "-k", good, missing, good});
    EXPECT_EQ(piped.err, plain.err);
    EXPECT_EQ(piped.out, plain.out);
  }
}

TEST(Progress, TheLineFitsAndShowsNoControlCharacter) {
  EXPECT_EQ(Progress::line(3, 10, 1536, 2.0, "dir/\x1b]0;x\x07.dll", 79),
            "3 of 10 files, 1.5 KiB, 768 B/s: dir/?]0;x?.dll");
  EXPECT_EQ(Progress::line(7, 0, std::uint64_t{5} << 30, 0, "a.dll", 79), "7 files, 5.0 GiB, 0 B/s: a.dll");
  // UTF-8 stays (a dash U+2013, a U+1F600), a C1 control in UTF-8 form and
  // a byte that begins no sequence do not.
  EXPECT_EQ(Progress::line(1, 0, 0, 0, "\xe2\x80\x93\xf0\x9f\x98\x80\xc2\x9b" "1m\x9b\xff.dll", 79),
            "1 files, 0 B, 0 B/s: \xe2\x80\x93\xf0\x9f\x98\x80?1m??.dll");
  // A long name keeps its end.
  const std::string name = std::string(200, 'd') + "/last.dll";
  const std::string line = Progress::line(1, 2, 0, 1, name.c_str(), 79);
  EXPECT_EQ(line.size(), 79u);
  EXPECT_EQ(line.rfind("1 of 2 files, 0 B, 0 B/s: ...d", 0), 0u) << line;
  EXPECT_EQ(line.substr(line.size() - 9), "/last.dll");
}

}  // namespace
