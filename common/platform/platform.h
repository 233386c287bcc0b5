// SPDX-License-Identifier: MIT
// The services that the programs need from the operating system, behind one
// narrow seam: mapping a whole file read-only and searching a directory for
// the names that match a wildcard pattern. platform_posix.cpp provides them on
// Linux and other POSIX systems, platform_windows.cpp on Windows; the wildcard
// matcher (wildcard.cpp) is the same on both.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

#ifdef _WIN32
// The platform's own handles (HANDLE) of the open file and of its mapping
// object.
struct FileHandle {
  void* handle = nullptr;
  bool open() const { return handle != nullptr; }
};
struct MappingHandle {
  void* handle = nullptr;
  bool open() const { return handle != nullptr; }
};
#else
struct FileHandle {
  int fd = -1;
  bool open() const { return fd >= 0; }
};

// POSIX has no mapping object of its own: the handle only records that the
// mapping step succeeded and has not been closed yet.
struct MappingHandle {
  bool is_open = false;
  bool open() const { return is_open; }
};
#endif

// How far mapping a file got: all the way, or the stage that failed.
enum class MapStage { ok, open, mapping, view };

// Why a mapping failed: an errno value of the call that failed, or one of
// these two, which have no errno value of their own.
inline constexpr int error_not_regular_file = -1;
inline constexpr int error_empty_file = -2;

// What the file system says of an open file at one moment: its length and
// the times of its last write (modified) and of its last change of any kind
// (changed: a write, or its attributes or links), with their nanoseconds, and
// the device and file number that identify it. Taken again after a report,
// it tells whether the file was written while it was read. Windows gives the
// volume serial number and the file index, and times in 100 ns steps.
struct FileState {
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_seconds = 0;
  std::uint32_t modified_nanoseconds = 0;
  std::int64_t changed_seconds = 0;
  std::uint32_t changed_nanoseconds = 0;
};

struct Mapping {
  const std::uint8_t* base = nullptr;
  std::size_t length = 0;  // bytes mapped
  FileHandle file;
  MappingHandle mapping;
  FileState state;  // the file when it was mapped
  int error = 0;    // after a failure: why (see above)
};

// Opens the file read-only (a directory fails here), checks that it can be
// mapped (an empty file or anything but a regular file fails at the mapping
// stage) and maps at most `max_length` bytes of it. Nothing blocks: a named
// pipe or a device is opened without waiting and fails at the mapping stage.
MapStage map_whole_file(const char* name, std::size_t max_length, Mapping& out);
// The reason for a Mapping's error, as a short English text ("No such file
// or directory", "not a regular file", "empty file").
// Both platforms give the same texts (platform_text.cpp).
const char* error_text(int error);
// The state of the open file now. False when the platform cannot say.
bool file_state(const FileHandle& file, FileState& state);
// Reads the first `length` bytes of the open file through the file itself,
// not through a mapping, into `buffer`: how many bytes it holds now (fewer
// when it is shorter), or -1 when the read fails.
std::ptrdiff_t read_file_start(const FileHandle& file, std::uint8_t* buffer, std::size_t length);
void unmap_view(const std::uint8_t* base, std::size_t length);
void close_mapping(MappingHandle& mapping);
void close_file(FileHandle& file);

// Guards the mapped range against the file shrinking under it. Reading a page
// of a shared file mapping that lies beyond the file's current end raises
// SIGBUS; while a range is guarded, such a fault replaces the rest of the range
// with zero-filled pages, lowers *readable_length to the faulting page's
// offset (so that later probes fail there) and lets the read go on. The
// length belongs to the image view (image_view.cpp), which documents why it
// is a lock-free atomic. Pass nullptr to stop guarding.
void guard_mapping(const std::uint8_t* base, std::size_t length, std::atomic<std::uint32_t>* readable_length);
// Whether the guarded range was cut short since it was guarded.
bool mapping_truncated();

// The program's name without its directory (and, on Windows, without ".exe"),
// for messages on standard error.
const char* program_name();

// Whether the standard stream `fd` (0, 1 or 2) is a terminal (on Windows: a
// console, never the NUL device).
bool is_terminal(int fd);

// Waits until the descriptor, which is non-blocking and full, takes more.
// Returns 0, or the errno value of the failure.
int wait_until_writable(int fd);

// Stands in for the platform's directory search over a wildcard pattern:
// '*' matches any run of characters, '?' any one character, everything else
// itself. The pattern's directory part (up to its last '/') names the
// directory that is listed. `entries` receives, in byte order of their names,
// the entries that are regular files (or symbolic links to one) and not
// hidden (a name beginning with '.'), each with the directory part in front.
// Returns whether the search found anything at all, skipped entries (such as
// "." and "..", directories and named pipes) included.
// On Windows the platform's own search (FindFirstFileA, FindNextFileA) does
// the work: its matching (regardless of case), its order, hidden and system
// files skipped by their attributes, '\' and '/' both separators.
bool find_files(const std::string& pattern, std::vector<std::string>& entries);

// A wildcard pattern prepared once for matching many names. A run of '*'
// counts as one. Matching keeps the set of pattern positions that the text
// read so far can have reached, as bits, so each character of a name costs
// the same few word operations whatever the name: the time is linear in the
// name's length, and never depends on how the '*' and the other characters
// of the pattern are arranged.
class WildcardPattern {
 public:
  explicit WildcardPattern(const std::string& pattern);
  // Whether the whole of text[0, length) matches.
  bool matches(const char* text, std::size_t length) const;

 private:
  std::size_t fixed_ = 0;                    // characters other than '*'
  std::size_t words_ = 0;                    // 64-bit words of a position set
  std::vector<std::uint64_t> accepts_;       // [character][word]: positions that take it
  std::vector<std::uint64_t> stars_;         // positions with a '*' that may stay there
};

// Whether the whole text matches the wildcard pattern.
bool wildcard_match(const char* pattern, const char* text);

}  // namespace platform
