// SPDX-License-Identifier: MIT
// What both programs share on their command lines: --help and --version, the
// reason for a file that cannot be read (on standard error, while standard
// output keeps its stage line), -k to go on past such files, and the output
// written out before each file is opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "image_builder.h"
#include "run_program.h"

namespace {

const std::string modsurvey = MODSURVEY_PATH;
const std::string dllneeds = DLLNEEDS_PATH;

// Runs a program under timeout(1), so that a program that blocks fails the
// test (status 124) instead of hanging it.
RunResult run_guarded(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), {"-s", "KILL", "30", program});
  return run_program("/usr/bin/timeout", args);
}

std::string make_fifo() {
  const std::string path = scratch_directory() + "/pipe.dll";
  ::mkfifo(path.c_str(), 0644);
  return path;
}

std::string make_socket() {
  const std::string path = scratch_directory() + "/socket.dll";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
  return path;
}

TEST(Conventions, FilesThatCannotBeReadSayWhyOnStandardError) {
  struct Cause {
    const char* what;
    std::function<std::string()> make;  // returns the name to give
    const char* stage;
    const char* reason;
  };
  const Cause causes[] = {
      {"missing", [] { return scratch_directory() + "/missing.dll"; }, "(could not open)",
       "No such file or directory"},
      {"empty name", [] { return std::string(); }, "(could not open)", "No such file or directory"},
      {"directory", [] { return scratch_directory(); }, "(could not open)", "Is a directory"},
      {"below a file", [] { return ImageBuilder().write() + "/inner.dll"; }, "(could not open)", "Not a directory"},
      {"socket", make_socket, "(could not open)", "No such device or address"},
      {"empty file", [] { return write_scratch_file("empty.dll", std::string()); }, "(mapping failed)",
       "empty file"},
      {"device", [] { return std::string("/dev/null"); }, "(mapping failed)", "not a regular file"},
      {"named pipe without a writer", make_fifo, "(mapping failed)", "not a regular file"},
  };
  const std::string good = ImageBuilder().write("good.dll");
  for (const Cause& c : causes) {
    SCOPED_TRACE(c.what);
    const std::string name = c.make();
    RunResult r = run_guarded(modsurvey, {name, good});
    EXPECT_EQ(r.out, "filename: " + name + "\n" + c.stage + "\n");
    EXPECT_EQ(r.err, "modsurvey: " + name + ": " + c.reason + "\n");
    EXPECT_EQ(r.status, 255);

    r = run_guarded(dllneeds, {"-d", name, good});
    EXPECT_EQ(r.out, "starting to process \"" + name + "\"\n" + c.stage + "\ncannot load file\nno happy - aborting\n");
    EXPECT_EQ(r.err, "dllneeds: " + name + ": " + c.reason + "\n");
    EXPECT_EQ(r.status, 255);
  }
}

TEST(Conventions, AFileThatMayNotBeReadSaysPermissionDenied) {
  // A file that only root may read, in a directory that anybody may enter.
  // Root reads it all the same, so as root the programs run as "nobody".
  char dir[] = "/tmp/pe32-unreadable-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  ::chmod(dir, 0755);
  const std::string path = std::string(dir) + "/secret.dll";
  const std::vector<std::uint8_t> image = ImageBuilder().bytes;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  ::chmod(path.c_str(), 0);
  std::vector<std::string> prefix;
  if (::geteuid() == 0) prefix = {"--reuid=65534", "--regid=65534", "--clear-groups"};

  for (const std::string& program : {modsurvey, dllneeds}) {
    std::vector<std::string> args = prefix;
    args.push_back(program);
    args.push_back(path);
    const RunResult r = prefix.empty() ? run_program(program, {path}) : run_program("/usr/bin/setpriv", args);
    if (r.status == 126 || r.status == 127) {
      std::filesystem::remove_all(dir);
      GTEST_SKIP() << program << " cannot be run as an ordinary user here";
    }
    const bool is_modsurvey = program == modsurvey;
    EXPECT_EQ(r.out, is_modsurvey ? "filename: " + path + "\n(could not open)\n"
                                  : path + "\ncannot load file\nno happy - aborting\n");
    EXPECT_EQ(r.err, (is_modsurvey ? "modsurvey: " : "dllneeds: ") + path + ": Permission denied\n");
    EXPECT_EQ(r.status, 255);
  }
  std::filesystem::remove_all(dir);
}

// Under -k a failed file ends the run with 1, as xargs and make expect of a
// command that failed; without -k the first failure ends it with 255.
TEST(Conventions, KeepGoingReportsEveryFileAndFailsAtTheEnd) {
  const std::string good = ImageBuilder().write("good.dll");
  const std::string missing = scratch_directory() + "/missing.dll";
  const std::string fifo = make_fifo();
  const std::string good_report = run_modsurvey({good}).out;
  const std::string good_listing = run_dllneeds({good}).out;  // "no sections???": a failure of its own
  ASSERT_NE(good_report.find("Version Info:"), std::string::npos);

  RunResult r = run_guarded(modsurvey, {"-k", missing, good, fifo, good});
  EXPECT_EQ(r.out, "filename: " + missing + "\n(could not open)\n" + good_report + "filename: " + fifo +
                       "\n(mapping failed)\n" + good_report);
  EXPECT_EQ(r.err, "modsurvey: " + missing + ": No such file or directory\nmodsurvey: " + fifo +
                       ": not a regular file\n");
  EXPECT_EQ(r.status, 1);
  // -k takes effect for the files named after it.
  r = run_guarded(modsurvey, {missing, "-k", good});
  EXPECT_EQ(r.out, "filename: " + missing + "\n(could not open)\n");
  EXPECT_EQ(r.status, 255);
  r = run_guarded(modsurvey, {"-k", good, good});
  EXPECT_EQ(r.out, good_report + good_report);
  EXPECT_EQ(r.status, 0);

  // dllneeds: each failed file keeps its lines, and nothing says the run ends.
  ImageBuilder with_section;
  with_section.section(".text", 0x1000, 0x200, 0x400);
  const std::string listed = with_section.write("listed.dll");
  r = run_guarded(dllneeds, {"-k", missing, good, fifo, listed});
  EXPECT_EQ(r.out, missing + "\ncannot load file\n" + good + "\nno sections???\n" + fifo + "\ncannot load file\n" +
                       listed + "\nno imports\n");
  EXPECT_EQ(r.err, "dllneeds: " + missing + ": No such file or directory\ndllneeds: " + fifo +
                       ": not a regular file\n");
  EXPECT_EQ(r.status, 1);
  // 'k' is an option letter like the others.
  r = run_guarded(dllneeds, {"-dk", listed});
  EXPECT_EQ(r.out.rfind("starting to process", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = run_guarded(dllneeds, {missing, "-k", listed});
  EXPECT_EQ(r.out, missing + "\ncannot load file\nno happy - aborting\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(good_listing, good + "\nno sections???\nno happy - aborting\n");
}

TEST(Conventions, HelpAndVersionGoToStandardOutput) {
  struct Program {
    std::string path, name, usage;
  };
  const Program programs[] = {
      {modsurvey, "modsurvey", "usage: modsurvey [-r] [-a] [-k] [--hashes] [--json] file ...\n"},
      {dllneeds, "dllneeds", "usage: dllneeds [-d] [-q] [-k] [-a] [--json] [--] file ...\n"},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    RunResult r = run_program(p.path, {"--help"});
    EXPECT_EQ(r.out.rfind(p.usage, 0), 0u) << r.out;
    for (const char* option : {"\n  -k ", "\n  -? ", "\n  --help ", "\n  --version "})
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    r = run_program(p.path, {"--version"});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), p.name + " (pe32-survey) " PROJECT_VERSION);
    EXPECT_NE(r.out.find("License: MIT"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // At its place on the line: what comes before is handled, what comes after is not.
    const std::string version = r.out;
    const std::string missing = scratch_directory() + "/missing.dll";
    r = run_program(p.path, {"-k", missing, "--version", missing});
    const std::string failed =
        p.name == "modsurvey" ? "filename: " + missing + "\n(could not open)\n" : missing + "\ncannot load file\n";
    EXPECT_EQ(r.out, failed + version);
    EXPECT_EQ(r.status, 1) << "a file before it failed, under -k";
  }

  // Whole words only: anything else is a file name, as before.
  const std::string dir = scratch_directory();
  EXPECT_EQ(run_modsurvey({"--hel"}, dir).out, "filename: --hel\n(could not open)\n");
  EXPECT_EQ(run_modsurvey({"--help=all"}, dir).out, "filename: --help=all\n(could not open)\n");
  EXPECT_EQ(run_dllneeds({"--helpx"}, dir).out, "-helpx\ncannot load file\nno happy - aborting\n");
  EXPECT_EQ(run_dllneeds({"--", "--version"}, dir).out, "--version\ncannot load file\nno happy - aborting\n");
  // -? is unchanged: the usage line on standard error.
  EXPECT_EQ(run_modsurvey({"-?"}).err, "usage: modsurvey [-r] file ...\n");
  EXPECT_EQ(run_dllneeds({"-?"}).err, "usage: dllneeds {[-d|-q|-?|file}\n");
}

// On a terminal, the name in a reason has its control characters shown as '?'
// (a name could otherwise move the cursor or fake a line); to a file it is
// written as it is.
TEST(Conventions, ReasonsOnATerminalShowControlCharactersAsQuestionMarks) {
  const std::string name = scratch_directory() + "/\x1b[2J\nfake\xC2\x9B\x9B\xC3\xA9.dll";
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string other_end = ::ptsname(terminal);
  const pid_t child = ::fork();
  if (child == 0) {
    const int err = ::open(other_end.c_str(), O_RDWR | O_NOCTTY);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    ::execl(modsurvey.c_str(), modsurvey.c_str(), name.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::string shown;
  char chunk[4096];
  ::fcntl(terminal, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = ::read(terminal, chunk, sizeof chunk)) > 0;) shown.append(chunk, static_cast<std::size_t>(n));
  ::close(terminal);
  const std::string safe = name.substr(0, name.rfind('/') + 1) + "?[2J?fake??\xC3\xA9.dll";
  EXPECT_EQ(shown, "modsurvey: " + safe + ": No such file or directory\r\n");
  EXPECT_EQ(run_modsurvey({name}).err, "modsurvey: " + name + ": No such file or directory\n");
}

// Holds every opening of `held` (through fanotify, which needs root) while the
// program runs on `first` and then `held`; returns what standard output held
// when the program began to open `held`, or nothing when fanotify is not
// available.
std::optional<std::string> output_when_opening(const std::string& program, const std::string& first,
                                               const std::string& held) {
  // Every open of `held` waits for this process's answer.
  const int notify = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
  if (notify < 0) return std::nullopt;
  if (::fanotify_mark(notify, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, held.c_str()) != 0) {
    ::close(notify);
    return std::nullopt;
  }
  const std::string out_path = scratch_directory() + "/out";
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    ::execl(program.c_str(), program.c_str(), first.c_str(), held.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::optional<std::string> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    pollfd p{notify, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    alignas(fanotify_event_metadata) char buffer[4096];
    ssize_t n = ::read(notify, buffer, sizeof buffer);
    for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); n > 0 && FAN_EVENT_OK(event, n);
         event = FAN_EVENT_NEXT(event, n)) {
      if (!seen) seen = read_file(out_path);
      const fanotify_response allow{event->fd, FAN_ALLOW};
      if (::write(notify, &allow, sizeof allow) < 0) break;
      ::close(event->fd);
    }
  }
  ::close(notify);
  if (!seen) seen = "<the program never opened " + held + ">";
  return seen;
}

TEST(Conventions, OutputIsWrittenOutBeforeEachFileIsOpened) {
  const std::string first = ImageBuilder().write("first.dll");
  const std::string held = ImageBuilder().write("held.dll");
  const std::optional<std::string> modsurvey_seen = output_when_opening(modsurvey, first, held);
  if (!modsurvey_seen) GTEST_SKIP() << "fanotify is not available (it needs root)";
  EXPECT_EQ(*modsurvey_seen, run_modsurvey({first}).out + "filename: " + held + "\n");
  ImageBuilder listed;
  listed.section(".text", 0x1000, 0x200, 0x400);
  const std::string listed_first = listed.write("listed.dll");
  const std::optional<std::string> dllneeds_seen = output_when_opening(dllneeds, listed_first, held);
  EXPECT_EQ(dllneeds_seen.value_or(""), run_dllneeds({listed_first}).out + held + "\n");
}

}  // namespace
