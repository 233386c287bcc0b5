// SPDX-License-Identifier: MIT
#include "run_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Reads a finished run's output, then deletes the file. A file the child never created gives empty
// text, not an error.
std::string slurp_and_remove(const std::string& path) {
  std::string text = read_file(path);
  ::unlink(path.c_str());
  return text;
}

struct ScratchRoot {
  std::string path;
  ScratchRoot() {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/pe32-tests-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~ScratchRoot() {
    // With an error_code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Created on first use and removed at normal process exit, so all scratch files share one root.
ScratchRoot& scratch_root() {
  static ScratchRoot root;
  return root;
}

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string scratch_directory() {
  // Numbers the directories d1, d2 and so on, so files of the same name from two calls never
  // collide.
  static int counter = 0;
  const std::string dir = scratch_root().path + "/d" + std::to_string(++counter);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string write_scratch_file(const std::string& name, const std::string& bytes) {
  const std::string path = scratch_directory() + "/" + name;
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the caller gets the path.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string write_scratch_file(const std::string& name, const std::vector<unsigned char>& bytes) {
  return write_scratch_file(name, std::string(bytes.begin(), bytes.end()));
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory) {
  const std::string base = scratch_root().path + "/run" + std::to_string(::getpid());
  const std::string out_path = base + ".out", err_path = base + ".err";
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child leaves by _exit, which skips static destructors; a plain exit could remove the
    // scratch root the parent still uses.
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // A relative program path is resolved after this change, against the new directory.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  // Retries when a signal interrupts the wait.
  while (::waitpid(child, &wstatus, 0) < 0) {
  }
  RunResult result;
  // A child killed by signal 11 gives 139; 127 can also mean that setup or execv failed.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = slurp_and_remove(out_path);
  result.err = slurp_and_remove(err_path);
  return result;
}
