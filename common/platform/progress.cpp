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

// The length of the well-formed UTF-8 sequence at s (of n bytes), or 0.
std::size_t utf8_length(const unsigned char* s, std::size_t n) {
  const auto in = [](unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; };
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  if (in(c, 0xC2, 0xDF)) return n >= 2 && in(s[1], 0x80, 0xBF) ? 2 : 0;
  if (in(c, 0xE0, 0xEF)) {
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return n >= 3 && in(s[1], low, high) && in(s[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (in(c, 0xF0, 0xF4)) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return n >= 4 && in(s[1], low, high) && in(s[2], 0x80, 0xBF) && in(s[3], 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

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
  // No control character reaches the terminal: a hostile name could move
  // the cursor or retitle the window. Well-formed UTF-8 is shown as it is,
  // except the C0 controls, DEL and the C1 controls (U+0080 to U+009F, one
  // '?' each); every byte that is not part of a well-formed sequence is a '?'.
  const unsigned char* shown = reinterpret_cast<const unsigned char*>(from);
  for (std::size_t i = 0; i < length;) {
    const std::size_t n = utf8_length(shown + i, length - i);
    const bool control = n == 1 ? shown[i] < 0x20 || shown[i] == 0x7F : n == 2 && shown[i] == 0xC2 && shown[i + 1] <= 0x9F;
    if (n == 0 || control) {
      text += '?';
      i += n == 0 ? 1 : n;
    } else {
      text.append(from + i, n);
      i += n;
    }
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
