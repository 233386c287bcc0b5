// SPDX-License-Identifier: MIT
// --progress: one line on standard error that is written over as the run goes
// (files done, of how many when that is known, bytes read, the rate and the
// file at hand) and erased at the end. Only where standard error is a
// terminal and standard output is not (there the reports themselves show how
// far the run is); standard output is never touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
 public:
  // Starts showing when `wanted` and the terminals allow it. `total` is how
  // many files the run names, 0 when that is not known (a list is read).
  void start(bool wanted, std::uint64_t total);
  // The file that the run is about to report: the line is drawn again when
  // enough time has passed since it was last drawn.
  void begin_file(const char* name);
  // The file is done; `bytes` were mapped of it.
  void end_file(std::uint64_t bytes);
  // Erases the line. Safe to call when nothing is shown.
  void finish();
  bool active() const { return active_; }
  // Erases the line until it is drawn again, so that a message on standard
  // error gets a line of its own.
  void erase();

  // The line for the numbers given, at most `width` columns, control
  // characters of the name shown as '?' and its start dropped where it does
  // not fit. For the tests.
  static std::string line(std::uint64_t done, std::uint64_t total, std::uint64_t bytes, double seconds,
                          const char* name, std::size_t width);

 private:
  void draw(const char* name);

  bool active_ = false;
  bool shown_ = false;
  std::uint64_t total_ = 0, done_ = 0, bytes_ = 0;
  std::chrono::steady_clock::time_point started_{}, drawn_{};
};

// Erases the line of the run's progress, where one is shown (before a
// message on standard error).
void erase_progress_line();
