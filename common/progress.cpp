// SPDX-License-Identifier: MIT
#include "progress.h"

#include <cstdio>
#include <cstring>

#include "platform.h"

namespace {

// How often the line is drawn at most: a survey of small files reports
// thousands a second, and the terminal needs only a few lines of them.
constexpr auto redraw_interval = std::chrono::milliseconds(200);
constexpr std::size_t line_width = 79;

// 1234 bytes as "1.2 KiB", "3.4 GiB" and so on.
std::string amount(double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 5) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

// The progress of the run that shows one, for erase_progress_line.
Progress* shown_progress = nullptr;

}  // namespace

void erase_progress_line() {
  if (shown_progress) shown_progress->erase();
}

std::string Progress::line(std::uint64_t done, std::uint64_t total, std::uint64_t bytes, double seconds,
                           const char* name, std::size_t width) {
  char head[128];
  const double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
  if (total != 0) {
    std::snprintf(head, sizeof head, "%llu of %llu files, %s, %s/s: ", static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total), amount(static_cast<double>(bytes)).c_str(),
                  amount(rate).c_str());
  } else {
    std::snprintf(head, sizeof head, "%llu files, %s, %s/s: ", static_cast<unsigned long long>(done),
                  amount(static_cast<double>(bytes)).c_str(), amount(rate).c_str());
  }
  std::string text = head;
  if (text.size() >= width) return text.substr(0, width);
  // The end of the name tells most about it: its start goes first.
  std::size_t length = std::strlen(name);
  const std::size_t room = width - text.size();
  const char* from = name;
  if (length > room) {
    text += "...";
    from = name + length - (room > 3 ? room - 3 : 0);
    length = name + length - from;
  }
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(from[i]);
    // No control character reaches the terminal: a hostile name could move
    // the cursor or retitle the window. Bytes from 0x80 up are shown as they
    // are (UTF-8), except the raw C1 controls.
    text += c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F && (i == 0 || static_cast<unsigned char>(from[i - 1]) < 0xC0))
                ? '?'
                : static_cast<char>(c);
  }
  return text;
}

void Progress::start(bool wanted, std::uint64_t total) {
  active_ = wanted && platform::is_terminal(2) && !platform::is_terminal(1);
  if (active_) shown_progress = this;
  total_ = total;
  started_ = std::chrono::steady_clock::now();
  drawn_ = started_ - redraw_interval;
}

void Progress::draw(const char* name) {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - started_).count();
  // Back to the line's start, the line, and the rest of the old line erased.
  const std::string text = "\r" + line(done_, total_, bytes_, seconds, name, line_width) + "\033[K";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  shown_ = true;
  drawn_ = now;
}

void Progress::begin_file(const char* name) {
  if (!active_) return;
  if (std::chrono::steady_clock::now() - drawn_ >= redraw_interval) draw(name);
}

void Progress::end_file(std::uint64_t bytes) {
  if (!active_) return;
  ++done_;
  bytes_ += bytes;
}

void Progress::erase() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
  // Drawn again with the next file.
  drawn_ = std::chrono::steady_clock::now() - redraw_interval;
}

void Progress::finish() {
  if (!active_) return;
  erase();
  active_ = false;
  if (shown_progress == this) shown_progress = nullptr;
}
