// SPDX-License-Identifier: MIT
// The version service of version_reader.h through the platform's own:
// GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValue, for the
// version cross-check alone: version_report_platform links this file in place
// of the project's reader, which modsurvey uses on every platform. The
// platform's service reads the file by its name, not from a view: the name is
// handed over first with version_source_file (version_source.h), and the bytes
// that version_info_size and version_info_fill are given are not read.
//
// The block: a header of this file's own (a tag and the size of the next
// part), the platform's version block, and a scratch area of the same size
// into which a string query writes its value as UTF-8 (three bytes at most
// for each two-byte UTF-16 unit).
//
// The platform's part is never smaller than 256 KiB, whatever size the
// platform asks for, and it is cleared before the platform fills it. Its walk
// of the tree trusts the lengths stored in it, and for some trees (a text
// value reached through the narrow query, a tree that looks like the 16-bit
// layout to the wide one) it writes converted text behind the resource's
// bytes, up to about four times the root's 16-bit wLength past the start of
// the block. With that room every such read or write stays inside the
// allocation, on zeros.
//
// String values are asked for with VerQueryValueW and converted here, by the
// same rule as the reader's (a surrogate pair is one character, a lone
// surrogate is written as '?'): VerQueryValueA would convert them through the
// ANSI code page, in which the platform writes a lone surrogate in its own
// way. The fixed part and the translations are binary and come from
// VerQueryValueA as they are.
//
// The platform walks the tree; this file only makes sure that nothing is read
// past the block: a value is cut at the block's end, and the fixed part is
// taken only when its 52 bytes are there.
//
// The platform's readers trust the file: Wine 8's, for one, reads far past
// its buffer when a resource directory begins less than 16 bytes before the
// end of its section. Every call into the version service is therefore made
// under a guard: a fault inside it that nobody else handles ends that call
// alone, as a call that found nothing (the report then says "(no version
// info)", or leaves out the value), instead of the program.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "version_reader.h"
#include "version_source.h"

namespace {

constexpr std::uint32_t block_tag = 0x4E495756;  // "VWIN"
constexpr std::uint32_t header_size = 8;         // tag, the platform's size

constexpr std::uint32_t least_platform_part = 0x40000;

std::uint64_t total_size(std::uint32_t platform_size) {
  const std::uint64_t part = platform_size < least_platform_part ? least_platform_part : (platform_size + 3ull) & ~3ull;
  return header_size + 2 * part;
}

std::uint32_t get16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }

// UTF-16 units up to the first zero unit as UTF-8; returns the bytes written
// (not counting the zero that follows them).
std::uint32_t utf16_to_utf8(const std::uint8_t* units, std::uint32_t count, char* out) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t c = get16(units + 2 * i);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      const std::uint32_t low = get16(units + 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      out[n++] = '?';
    } else if (c < 0x80) {
      out[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[n++] = static_cast<char>(0xC0 | c >> 6);
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out[n++] = static_cast<char>(0xE0 | c >> 12);
      out[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out[n++] = static_cast<char>(0xF0 | c >> 18);
      out[n++] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out[n] = 0;
  return n;
}

// The guard. While a guarded call runs, a fault that reaches the top-level
// filter resumes the thread at resume_after_fault, which jumps back into
// guarded() with the stack as it was when the call began. The frames of the
// platform's code in between are dropped (what they allocated stays
// allocated).
void* resume_point[5];  // __builtin_setjmp's buffer
volatile bool guard_active = false;

[[noreturn]] void resume_after_fault() { __builtin_longjmp(resume_point, 1); }

LONG WINAPI on_unhandled_fault(EXCEPTION_POINTERS* info) {
  switch (info->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      break;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
  if (!guard_active) return EXCEPTION_CONTINUE_SEARCH;
  guard_active = false;
  CONTEXT* context = info->ContextRecord;
  // As if resume_after_fault had been called: a 16-byte aligned stack, less
  // the return address.
  context->Rsp = ((context->Rsp - 256) & ~std::uint64_t{15}) - 8;
  context->Rip = reinterpret_cast<std::uint64_t>(&resume_after_fault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Runs call() under the guard; false when it faulted.
template <class Call>
__attribute__((noinline)) bool guarded(Call call) {
  const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(on_unhandled_fault);
  bool completed = false;
  if (__builtin_setjmp(resume_point) == 0) {
    guard_active = true;
    call();
    guard_active = false;
    completed = true;
  }
  SetUnhandledExceptionFilter(previous);
  return completed;
}

// "\StringFileInfo\<table>\<key>": three keys below the root, the first of
// them StringFileInfo.
bool is_string_path(const char* path) {
  constexpr char head[] = "\\StringFileInfo\\";
  if (_strnicmp(path, head, sizeof head - 1) != 0) return false;
  const char* table_end = std::strchr(path + sizeof head - 1, '\\');
  return table_end != nullptr && std::strchr(table_end + 1, '\\') == nullptr;
}

const char* source_file = "";

}  // namespace

void version_source_file(const char* name) { source_file = name; }

std::uint64_t version_query_steps() { return 0; }

std::uint32_t version_info_size(const std::uint8_t*, std::size_t) {
  const char* file_name = source_file;
  DWORD ignored = 0;
  DWORD size = 0;
  if (!guarded([&] { size = GetFileVersionInfoSizeA(file_name, &ignored); })) return 0;
  if (size == 0 || total_size(size) > 0xFFFFFFFFull) return 0;
  return static_cast<std::uint32_t>(total_size(size));
}

bool version_info_fill(const std::uint8_t*, std::size_t, std::uint32_t size, void* block) {
  const char* file_name = source_file;
  auto* bytes = static_cast<std::uint8_t*>(block);
  // Cleared first, so that what the platform leaves unwritten reads as zeros.
  if (size != 0) std::memset(bytes, 0, size);
  if (size < total_size(1)) return false;
  const std::uint32_t platform_size = (size - header_size) / 2;
  std::memcpy(bytes, &block_tag, 4);
  std::memcpy(bytes + 4, &platform_size, 4);
  BOOL filled = FALSE;
  if (!guarded([&] { filled = GetFileVersionInfoA(file_name, 0, platform_size, bytes + header_size); })) return false;
  return filled != FALSE;
}

bool version_query(void* block, const char* path, void** value, std::uint32_t* length) {
  auto* bytes = static_cast<std::uint8_t*>(block);
  std::uint32_t tag = 0, platform_size = 0;
  std::memcpy(&tag, bytes, 4);
  std::memcpy(&platform_size, bytes + 4, 4);
  if (tag != block_tag || path == nullptr) return false;
  const std::uint8_t* start = bytes + header_size;
  const std::uint8_t* end = start + platform_size;
  auto bytes_left = [&](const void* at) -> std::uint64_t {
    const auto* p = static_cast<const std::uint8_t*>(at);
    return p >= start && p < end ? static_cast<std::uint64_t>(end - p) : 0;
  };

  if (is_string_path(path)) {
    wchar_t wide_path[500];
    std::size_t n = 0;
    for (; path[n] != 0 && n + 1 < sizeof wide_path / sizeof wide_path[0]; ++n)
      wide_path[n] = static_cast<unsigned char>(path[n]);
    wide_path[n] = 0;
    void* text = nullptr;
    UINT units = 0;
    BOOL found = FALSE;
    if (!guarded([&] { found = VerQueryValueW(start, wide_path, &text, &units); }) || !found) return false;
    // Units inside the block, and no more than the scratch area (as large as
    // the platform's part) holds in UTF-8 with its zero.
    std::uint64_t readable = bytes_left(text) / 2;
    if (units < readable) readable = units;
    if (readable > (platform_size - 1) / 3) readable = (platform_size - 1) / 3;
    char* scratch = reinterpret_cast<char*>(bytes + header_size + platform_size);
    utf16_to_utf8(static_cast<const std::uint8_t*>(text), static_cast<std::uint32_t>(readable), scratch);
    *value = scratch;
    *length = units;
    return true;
  }

  void* found = nullptr;
  UINT found_length = 0;
  BOOL answered = FALSE;
  if (!guarded([&] { answered = VerQueryValueA(start, path, &found, &found_length); }) || !answered) return false;
  const std::uint64_t available = bytes_left(found);
  if (path[0] == '\\' && path[1] == 0) {
    // The fixed part: the report reads its 52 bytes.
    if (found_length < 52 || available < 52) return false;
  } else if (found_length > available) {
    found_length = static_cast<UINT>(available);
  }
  *value = found;
  *length = found_length;
  return true;
}
