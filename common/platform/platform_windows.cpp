// SPDX-License-Identifier: MIT
// The platform services of platform.h on Windows, through the platform's own
// calls: the read-only mapping of a whole file (CreateFileA,
// CreateFileMappingA, MapViewOfFile) and the directory search for wildcard
// words (FindFirstFileA, FindNextFileA).
//
// Text is UTF-8 on this platform too: the programs carry a manifest that asks
// for UTF-8 as the process's ANSI code page (Windows 10 version 1903 and
// later, and Wine), so the narrow names of the command line, of CreateFileA
// and of the directory search are UTF-8 (console_windows.cpp sets up the
// standard streams).
#include "platform.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// The platform's error codes as the errno values of the same meaning, so that
// error_text gives the reasons that the POSIX build gives.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT: return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_FILE_INVALID: return error_empty_file;
    default: return EIO;
  }
}

}  // namespace

MapStage map_whole_file(const char* name, std::size_t max_length, Mapping& out) {
  // FILE_FLAG_BACKUP_SEMANTICS opens a directory too, so that it can be told
  // apart from a missing file; it is then refused below.
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    out.error = errno_of(GetLastError());
    return MapStage::open;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    out.error = EISDIR;
    return MapStage::open;
  }
  // Only a file on disk of at least one byte can be mapped: not a device, a
  // pipe or a console.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    out.error = error_not_regular_file;
    return MapStage::mapping;
  }
  // The mapping object takes the file's current size; an empty file cannot
  // be mapped.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY | SEC_COMMIT, 0, 0, nullptr);
  if (mapping == nullptr) {
    out.error = errno_of(GetLastError());
    CloseHandle(file);
    return MapStage::mapping;
  }
  // The size is taken after the mapping object exists: from then on the file
  // cannot be cut below it. A view of more than the object holds fails, so a
  // file that grew in between gives a failed view, never a short one.
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0) {
    CloseHandle(mapping);
    CloseHandle(file);
    out.error = error_empty_file;
    return MapStage::mapping;
  }
  std::size_t length = static_cast<std::size_t>(size.QuadPart);
  if (static_cast<unsigned long long>(size.QuadPart) > max_length) length = max_length;
  const void* base = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, length);
  if (base == nullptr) {
    out.error = errno_of(GetLastError());
    CloseHandle(mapping);
    CloseHandle(file);
    return MapStage::view;
  }
  out.base = static_cast<const std::uint8_t*>(base);
  out.length = length;
  out.file.handle = file;
  out.mapping.handle = mapping;
  file_state(out.file, out.state);
  out.error = 0;
  return MapStage::ok;
}

bool file_state(const FileHandle& file, FileState& state) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.handle || !GetFileInformationByHandle(file.handle, &information)) return false;
  // FILETIME counts 100 ns steps.
  const auto split = [](std::uint64_t steps, std::int64_t& seconds, std::uint32_t& nanoseconds) {
    seconds = static_cast<std::int64_t>(steps / 10000000u);
    nanoseconds = static_cast<std::uint32_t>(steps % 10000000u * 100u);
  };
  state = FileState{};
  state.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  state.device = information.dwVolumeSerialNumber;
  state.inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  split((static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
            information.ftLastWriteTime.dwLowDateTime,
        state.modified_seconds, state.modified_nanoseconds);
  // The change time (attributes and links too) is in the basic information.
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(file.handle, FileBasicInfo, &basic, sizeof basic)) {
    split(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart), state.changed_seconds, state.changed_nanoseconds);
  }
  return true;
}

std::ptrdiff_t read_file_start(const FileHandle& file, std::uint8_t* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    // The offset in the OVERLAPPED record: the read does not depend on, nor
    // move, the handle's file pointer.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(done);
    DWORD n = 0;
    if (!ReadFile(file.handle, buffer + done, static_cast<DWORD>(length - done), &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return static_cast<std::ptrdiff_t>(done);
}

void unmap_view(const std::uint8_t* base, std::size_t) {
  if (base) UnmapViewOfFile(base);
}

void close_mapping(MappingHandle& mapping) {
  if (mapping.handle) CloseHandle(mapping.handle);
  mapping.handle = nullptr;
}

void close_file(FileHandle& file) {
  if (file.handle) CloseHandle(file.handle);
  file.handle = nullptr;
}

// While a view of a file exists, the platform refuses to cut the file below
// it (SetEndOfFile fails with ERROR_USER_MAPPED_FILE), so a mapped file cannot
// shrink under the reports and there is nothing to guard.
void guard_mapping(const std::uint8_t*, std::size_t, std::atomic<std::uint32_t>*) {}

bool mapping_truncated() { return false; }

bool is_terminal(int fd) {
  // A console answers GetConsoleMode; the NUL device, which the C library's
  // isatty takes for a character device and so for a terminal, does not.
  const DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

const char* program_name() {
  static char name[MAX_PATH];
  if (name[0] == 0) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    const char* start = path;
    for (DWORD i = 0; i < n && i < sizeof path; ++i)
      if (path[i] == '\\' || path[i] == '/') start = path + i + 1;
    std::snprintf(name, sizeof name, "%s", n > 0 ? start : "program");
    const std::size_t length = std::strlen(name);
    if (length > 4 && _stricmp(name + length - 4, ".exe") == 0) name[length - 4] = 0;
  }
  return name;
}

// The C library's writes on this platform block until they are done: a full
// descriptor never asks to wait.
int wait_until_writable(int) {
  Sleep(1);
  return 0;
}

bool find_files(const std::string& pattern, std::vector<std::string>& entries) {
  // What goes in front of each name found: the pattern's drive ("C:"), then
  // its directory part up to the last separator, with every '\' or '/' in it
  // written as the first separator that occurs there.
  std::size_t drive = pattern.size() >= 2 && pattern[1] == ':' ? 2 : 0;
  const std::size_t last = pattern.find_last_of("\\/");
  std::string prefix = pattern.substr(0, drive);
  if (last != std::string::npos && last >= drive) {
    std::string directory = pattern.substr(drive, last + 1 - drive);
    const char separator = directory[directory.find_first_of("\\/")];
    for (char& c : directory)
      if (c == '\\' || c == '/') c = separator;
    prefix += directory;
  }

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  // Directories (with "." and ".."), hidden and system files and volume
  // labels are found but not listed. The order is the search's own.
  constexpr DWORD skipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x08 /* volume label */ |
                            FILE_ATTRIBUTE_DIRECTORY;
  do {
    if ((found.dwFileAttributes & skipped) == 0) entries.push_back(prefix + found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

}  // namespace platform
