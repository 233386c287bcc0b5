// SPDX-License-Identifier: MIT
// POSIX stand-ins for the platform services of platform.h.
#include "platform.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

FileState state_of(const struct stat& st) {
  FileState state;
  state.size = static_cast<std::uint64_t>(st.st_size);
  state.device = static_cast<std::uint64_t>(st.st_dev);
  state.inode = static_cast<std::uint64_t>(st.st_ino);
  state.modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  state.modified_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  state.changed_seconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  state.changed_nanoseconds = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
  return state;
}

}  // namespace

MapStage map_whole_file(const char* name, std::size_t max_length, Mapping& out) {
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer, and
  // some devices wait for a carrier. O_NOCTTY: a terminal named here does not
  // become the controlling terminal. Neither changes anything for a regular
  // file, the only kind that is mapped.
  int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    out.error = errno;
    return MapStage::open;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    out.error = errno;
    ::close(fd);
    return MapStage::open;
  }
  if (S_ISDIR(st.st_mode)) {
    out.error = EISDIR;
    ::close(fd);
    return MapStage::open;
  }
  // Only a regular file of at least one byte can be mapped.
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    out.error = S_ISREG(st.st_mode) ? error_empty_file : error_not_regular_file;
    ::close(fd);
    return MapStage::mapping;
  }
  std::size_t length = static_cast<std::size_t>(st.st_size);
  if (length > max_length) length = max_length;
  void* base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (base == MAP_FAILED) {
    out.error = errno;
    ::close(fd);
    return MapStage::view;
  }
  ::posix_madvise(base, length, POSIX_MADV_SEQUENTIAL);
  out.base = static_cast<const std::uint8_t*>(base);
  out.length = length;
  out.file.fd = fd;
  out.mapping.is_open = true;
  out.state = state_of(st);
  out.error = 0;
  return MapStage::ok;
}

bool file_state(const FileHandle& file, FileState& state) {
  struct stat st;
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return false;
  state = state_of(st);
  return true;
}

std::ptrdiff_t read_file_start(const FileHandle& file, std::uint8_t* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(file.fd, buffer + done, length - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

void unmap_view(const std::uint8_t* base, std::size_t length) {
  if (base) ::munmap(const_cast<std::uint8_t*>(base), length);
}

void close_mapping(MappingHandle& mapping) { mapping.is_open = false; }

void close_file(FileHandle& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
}

namespace {

// The guarded range. Written by guard_mapping and read by the signal handler,
// which runs on this thread in the middle of the read that faulted; the
// handler writes only guarded_truncated and the length it was handed.
volatile std::uintptr_t guarded_start = 0;
volatile std::size_t guarded_length = 0;
std::atomic<std::uint32_t>* volatile guarded_readable = nullptr;
volatile sig_atomic_t guarded_truncated = 0;
bool handler_installed = false;

void on_bus_error(int, siginfo_t* info, void*) {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t start = guarded_start;
  const std::size_t length = guarded_length;
  if (start != 0 && address >= start && address - start < length) {
    const std::uintptr_t page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t page = address & ~(page_size - 1);
    const std::uintptr_t end = start + length;
    void* patched = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (patched != MAP_FAILED) {
      const std::uintptr_t cut = page - start;
      if (std::atomic<std::uint32_t>* readable = guarded_readable;
          readable && cut < readable->load(std::memory_order_relaxed)) {
        readable->store(static_cast<std::uint32_t>(cut), std::memory_order_relaxed);
      }
      guarded_truncated = 1;
      return;  // the read is retried and now sees zeros
    }
  }
  // Not ours: fault again with the default action.
  ::signal(SIGBUS, SIG_DFL);
}

}  // namespace

void guard_mapping(const std::uint8_t* base, std::size_t length, std::atomic<std::uint32_t>* readable_length) {
  if (!handler_installed && base) {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
    handler_installed = true;
  }
  guarded_start = 0;
  guarded_readable = readable_length;
  guarded_length = base ? length : 0;
  guarded_truncated = 0;
  guarded_start = reinterpret_cast<std::uintptr_t>(base);
}

bool mapping_truncated() { return guarded_truncated != 0; }

const char* program_name() { return program_invocation_short_name; }

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

int wait_until_writable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool find_files(const std::string& pattern, std::vector<std::string>& entries) {
  const std::size_t slash = pattern.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  const WildcardPattern name_pattern(slash == std::string::npos ? pattern : pattern.substr(slash + 1));

  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return false;
  bool found = false;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (!name_pattern.matches(entry->d_name, std::strlen(entry->d_name))) continue;
    found = true;
    if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
    // Regular files only, and symbolic links to them: a named pipe, a
    // device or a socket holds no image, and opening some of them has
    // effects. The entry's type saves a stat where the file system gives it.
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st;
      regular = ::stat((directory + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.push_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) entries.push_back(directory + name);
  return found;
}

}  // namespace platform
