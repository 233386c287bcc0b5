// SPDX-License-Identifier: MIT
// The standard streams of every Windows program of the project, set up
// before main runs: binary mode, so that a newline is written as the one byte
// that the reports define (the C library would write "\r\n"), and on a console
// the UTF-8 code page for output, in which the reports are written; the
// console's code page is put back when the program ends.
//
// This file is compiled into each program that links pe32common (an
// interface source of the library), so that it is there even in a program
// that uses nothing else of the platform layer.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace {

class StandardStreams {
 public:
  StandardStreams() {
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
      previous_code_page_ = GetConsoleOutputCP();
      if (previous_code_page_ != CP_UTF8) SetConsoleOutputCP(CP_UTF8);
    }
  }
  ~StandardStreams() {
    if (previous_code_page_ != 0 && previous_code_page_ != CP_UTF8) SetConsoleOutputCP(previous_code_page_);
  }
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

 private:
  UINT previous_code_page_ = 0;
};

StandardStreams standard_streams;

}  // namespace
