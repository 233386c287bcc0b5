// SPDX-License-Identifier: MIT
// A list of file names read as the run goes (--files-from): one name a line,
// or, separated by NUL bytes, as `find -print0` writes them. Only the name at
// hand is held, so the memory does not grow with the list, and each name is
// handed out as soon as its end has been read, so the reports of the first
// names are written while the list is still being written.
#pragma once

#include <cstddef>
#include <string>

class FileList {
 public:
  // The longest name that is handed out; the rest of a longer one is dropped
  // (no system opens a name that long, so its file fails to open).
  static constexpr std::size_t name_limit = 1 << 16;

  FileList() = default;
  FileList(const FileList&) = delete;
  FileList& operator=(const FileList&) = delete;
  ~FileList();

  // Opens the list: "-" is standard input (which is not closed). With
  // `nul_separated` names end at NUL bytes, else at newlines. False, with
  // error() set, when the file cannot be opened.
  bool open(const char* name, bool nul_separated);

  // The next name: empty names (empty lines) are skipped, and a last name
  // without its separator counts. False at the end of the list or when
  // reading it failed (error() then says why).
  bool next(std::string& name);

  // The errno value of the failure, or 0.
  int error() const { return error_; }

  // Called before each read of the list, which may wait for its writer: the
  // programs write out what their output holds, so that the reports of the
  // names read so far do not wait for the next names.
  void (*before_read)() = nullptr;

 private:
  bool fill();

  int fd_ = -1;
  bool owned_ = false;
  char separator_ = '\n';
  char buffer_[1 << 16];
  std::size_t at_ = 0, end_ = 0;
  bool at_end_ = false;
  int error_ = 0;
};
