// SPDX-License-Identifier: MIT
// run_program.h on Windows: the program is started with CreateProcessA, its
// standard input is NUL and its standard output and error go to files, and
// the scratch files live below the test's working directory.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "run_program.h"

namespace {

// One word of a Windows command line, written so that the C library's
// parser gives it back as it is: quoted when it holds a blank or a quote or
// is empty; inside the quotes a quote is escaped with a backslash, and
// backslashes are doubled where a quote follows them.
void append_word(std::string& line, const std::string& word) {
  if (!line.empty()) line += ' ';
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += word;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

struct ScratchRoot {
  std::string path;
  ScratchRoot() {
    const std::filesystem::path base = std::filesystem::current_path();
    for (unsigned n = 0;; ++n) {
      const std::filesystem::path candidate =
          base / ("pe32-tests-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n));
      if (CreateDirectoryA(candidate.string().c_str(), nullptr)) {
        path = candidate.string();
        return;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS || n > 100) throw std::runtime_error("no scratch directory");
    }
  }
  ~ScratchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

ScratchRoot& scratch_root() {
  static ScratchRoot root;
  return root;
}

HANDLE inheritable_file(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string slurp_and_remove(const std::string& path) {
  std::string text = read_file(path);
  DeleteFileA(path.c_str());
  return text;
}

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string scratch_directory() {
  static int counter = 0;
  const std::string dir = scratch_root().path + "/d" + std::to_string(++counter);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string write_scratch_file(const std::string& name, const std::string& bytes) {
  const std::string path = scratch_directory() + "/" + name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string write_scratch_file(const std::string& name, const std::vector<unsigned char>& bytes) {
  return write_scratch_file(name, std::string(bytes.begin(), bytes.end()));
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory) {
  const std::string base = scratch_root().path + "/run" + std::to_string(GetCurrentProcessId());
  const std::string out_path = base + ".out", err_path = base + ".err";
  HANDLE in = inheritable_file("NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable_file(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot open the standard streams of " + program);

  std::string line;
  append_word(line, program);
  for (const std::string& a : args) append_word(line, a);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // Under Wine on a loaded machine a start now and then fails for want of
  // the server's time, not because of the program: it is tried again a few
  // times before the run counts as not started.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt != 0) Sleep(200 * attempt);
    started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  RunResult result;
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // A program ended by an exception (0xC0000005 and the like) is neither 0 nor 255.
    result.status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    result.status = 127;
  }
  result.out = slurp_and_remove(out_path);
  result.err = slurp_and_remove(err_path);
  return result;
}
