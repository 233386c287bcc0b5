// SPDX-License-Identifier: MIT
// The read-only view of one whole image file, and the bounds-checked readers
// through which every report reads it.
//
// A program holds at most one view at a time. map_file registers it, and
// is_readable answers for that view alone: a position is readable when it lies
// inside [base, base + length). Positions are computed from untrusted offsets
// and may point anywhere; they are compared as integers and never dereferenced
// before the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <atomic>
#include <bit>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bytes.h"
#include "nt_layout.h"
#include "pe_format.h"
#include "platform.h"

// The bytes of one image as the reports see them: where the view begins and
// how many bytes it holds. This is all that a report needs of a file.
struct ImageBytes {
  const std::uint8_t* base = nullptr;
  std::uint32_t length = 0;  // at most 0xFFFFFFFF
};

using platform::MapStage;

class ImageView;
// Maps the whole named file read-only into `view` and registers it as the
// view that is_readable answers for. Prints nothing; on failure nothing is left
// open, the stage that failed is returned and, when `reason` is given, it is
// set to why ("No such file or directory", "not a regular file", ...).
MapStage map_file(const char* name, ImageView& view, const char** reason = nullptr);

// A whole file mapped read-only: it owns the mapping and both handles, and
// releases whatever is still open when it goes. While it is mapped, its bytes
// are the current view that is_readable answers for.
class ImageView {
 public:
  ImageView() = default;
  ImageView(const ImageView&) = delete;
  ImageView& operator=(const ImageView&) = delete;
  ~ImageView() { release(); }

  const ImageBytes& bytes() const { return bytes_; }
  bool mapped() const { return bytes_.base != nullptr; }

  // The view stays readable after both handles are closed, until unmap().
  void close_mapping();
  void close_file();
  void unmap();
  // Unmaps the view and closes both handles, whatever is still open.
  void release();

 private:
  friend MapStage map_file(const char* name, ImageView& view, const char** reason);
  ImageBytes bytes_;
  platform::FileHandle file_{};        // open until close_file()
  platform::MappingHandle mapping_{};  // open until close_mapping()
};

// True when the file of the current view shrank while it was read. Reads past
// the new end have seen zeros, and the view now ends there.
bool view_truncated();
inline constexpr const char* view_truncated_text = "!! file shrank while it was read !!";

// True when the file of the current view was written while it was read in a
// way that its shrinking does not account for: its first bytes (up to
// view_start_check bytes) are no longer those it had when it was mapped, as
// when it is truncated and written anew (a copy onto it), or it has its old
// length but a later modification time (written over in place). A plain
// truncation, an extension and another file renamed over its name leave it
// false: what was read is still the file's own, or (past a new end) the
// shrinking says so. Asks the file system, so call it once, after the report;
// false when no file is behind the view or its handle is closed.
bool view_changed();
inline constexpr const char* view_changed_text = "!! file changed while it was read !!";
inline constexpr std::size_t view_start_check = 4096;

// The length of the file of the current view when it was mapped. The view
// holds at most 0xFFFFFFFF bytes of it, so this is more than view_size() for
// a file of 4 GiB or more. For a view registered without a file, its length.
std::uint64_t view_file_size();

// The bytes of all the files that map_file has mapped so far in this run.
std::uint64_t mapped_bytes_total();

// The text that both programs print for a failed stage.
const char* map_stage_text(MapStage stage);
// The stage's name in the JSON objects: "ok", "open", "mapping" or "view".
const char* map_stage_name(MapStage stage);

// Registers a buffer as the current view without any file behind it (the
// reports can then run on bytes in memory). Pass nullptr, 0 to clear.
void register_view(const std::uint8_t* base, std::uint32_t length);

// The length of the current view: the file's size when it was mapped, lower
// once the file has been seen to shrink.
std::uint32_t view_size();

// The one view that is_readable answers for, kept here so that the checks
// inline into the walks. Only register_view writes them, and the guard of the
// mapping (platform::guard_mapping) writes the length from its signal handler:
// when the file shrinks under the mapping, a read past its new end raises
// SIGBUS and the handler lowers the length to the page that faulted, in the
// middle of whatever read this thread was doing. The length is therefore a
// lock-free atomic, which a handler may store to and the interrupted code may
// load from without tearing; relaxed order suffices, since handler and reader
// are the same thread (the compiler must only not keep the value in a
// register across the read, which an atomic load guarantees).
namespace view_state {
inline std::uintptr_t start = 0;
inline std::atomic<std::uint32_t> length{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
inline std::uint32_t length_now() { return length.load(std::memory_order_relaxed); }
}  // namespace view_state

// True exactly when the n bytes from p lie inside the current view. Never
// reads memory and cannot overflow, whatever p and n are. n = 0 is false.
inline bool is_readable(const void* p, std::size_t n) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = view_state::start;
  if (n == 0 || start == 0 || at < start) return false;
  const std::uintptr_t offset = at - start;
  const std::uint32_t length = view_state::length_now();
  return offset <= length && n <= length - offset;
}

// How many bytes from p to the end of the current view (0 when p lies outside it).
inline std::size_t readable_bytes(const void* p) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = view_state::start;
  const std::uint32_t length = view_state::length_now();
  if (start == 0 || at < start || at - start >= length) return 0;
  return length - (at - start);
}

// A position `distance` bytes from p. Positions are plain addresses computed
// in integer arithmetic, so a position far outside the view is harmless until
// someone reads it, and nobody reads it without is_readable.
inline const std::uint8_t* advance(const std::uint8_t* p, std::int64_t distance) {
  return reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(p) +
                                               static_cast<std::uintptr_t>(distance));
}

// Little-endian loads of bytes that have already been probed.
using bytes::load_u16;
using bytes::load_u32;
using bytes::load_u64;

// Checked loads: false (and `value` untouched) when the bytes are not in the view.
inline bool read_u16(const std::uint8_t* p, std::uint16_t& value) {
  if (!is_readable(p, 2)) return false;
  value = load_u16(p);
  return true;
}
inline bool read_u32(const std::uint8_t* p, std::uint32_t& value) {
  if (!is_readable(p, 4)) return false;
  value = load_u32(p);
  return true;
}
inline bool read_u64(const std::uint8_t* p, std::uint64_t& value) {
  if (!is_readable(p, 8)) return false;
  value = load_u64(p);
  return true;
}

// Fields of the format's structures (pe_format.h), their offset and width
// taken from the member. load_field reads a field of a record that has been
// probed whole; read_field checks the field's own bytes first and, when they
// are not in the view, returns false and leaves `value` untouched.
template <class S, class T>
inline T load_field(const std::uint8_t* record, T S::*member) {
  static_assert(std::is_integral_v<T> && std::is_unsigned_v<T>);
  return static_cast<T>(bytes::load_le(record + pe::field_offset(member), sizeof(T)));
}
template <class S, class T>
inline bool read_field(const std::uint8_t* record, T S::*member, T& value) {
  const std::uint8_t* at = advance(record, static_cast<std::int64_t>(pe::field_offset(member)));
  if (!is_readable(at, sizeof(T))) return false;
  value = static_cast<T>(bytes::load_le(at, sizeof(T)));
  return true;
}
// The position of a member inside a record (for the arrays among them, such
// as a section header's Name).
template <class S, class T>
inline const std::uint8_t* field_at(const std::uint8_t* record, T S::*member) {
  return advance(record, static_cast<std::int64_t>(pe::field_offset(member)));
}

// The length of the zero-terminated text at p, read at most `limit` bytes far:
// the bytes before the first zero, or `limit` when no zero comes sooner.
// Returns -1 when the view ends before the zero byte or the limit is reached.
// A limit of 0 reads nothing and gives 0.
// The bytes of a long scan count as work of the report's budget (output.h).
std::ptrdiff_t text_length_scan(const std::uint8_t* p, std::size_t limit);
// Most texts are short: their first 64 bytes are searched for the zero here,
// 16 bytes (or 8) at a time; a longer text, or one that ends near the end of the view or
// the limit, is left to text_length_scan.
inline std::ptrdiff_t text_length(const std::uint8_t* p, std::size_t limit = SIZE_MAX) {
  constexpr std::size_t inline_span = 64;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = view_state::start;
  const std::uint32_t length = view_state::length_now();
  if (limit >= inline_span && start != 0 && at >= start && at - start < length &&
      length - (at - start) >= inline_span) {
#if defined(__GNUC__)
    // The check above bounds these reads by the view, at run time: the
    // compiler is not to hold them to a smaller object that it sees behind p
    // (a warning about a path that never runs).
    __asm__("" : "+r"(p));
#endif
#if defined(__SSE2__)
    for (std::size_t i = 0; i < inline_span; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())))) {
        return static_cast<std::ptrdiff_t>(i + static_cast<std::size_t>(std::countr_zero(zeros)));
      }
    }
#else
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    for (std::size_t i = 0; i < inline_span; i += 8) {
      const std::uint64_t word = bytes::load_le64(p + i);
      // The top bit of each zero byte; a borrow marks only bytes above a
      // zero, so the lowest mark is the first zero.
      if (const std::uint64_t zeros = (word - ones) & ~word & highs) {
        return static_cast<std::ptrdiff_t>(i + static_cast<std::size_t>(std::countr_zero(zeros)) / 8);
      }
    }
#endif
  }
  return text_length_scan(p, limit);
}

// The length of the text at p as "%.*s" with precision `limit` shows it, cut
// where the view ends: the bytes before the first zero, at most `limit` of
// them and at most as many as the view holds from p (0 outside the view).
std::size_t bounded_text_length(const std::uint8_t* p, std::size_t limit);

// e_magic and e_lfanew of the DOS header. A file shorter than the DOS header
// reads the missing bytes as zero, as the Windows mapping does.
std::uint16_t dos_e_magic(const std::uint8_t* base);
std::uint32_t dos_e_lfanew(const std::uint8_t* base);

// A stretch of the view that corresponds to a range of RVAs: the header
// region, or one section's raw data.
struct Region {
  const std::uint8_t* base;
  std::uint32_t rva;
  std::uint32_t size;

  // rva <= a < rva + size, the sum taken modulo 2^32 (so a region whose end
  // wraps past 2^32 holds nothing).
  bool holds(std::uint32_t a) const {
    return rva <= a && a < static_cast<std::uint32_t>(rva + size);
  }
  // The position of address a: base + (a - rva), the difference taken as a
  // signed 32-bit quantity as a 32-bit program's pointer arithmetic does.
  const std::uint8_t* at(std::uint32_t a) const {
    return advance(base, static_cast<std::int32_t>(a - rva));
  }
};

// --- The NT headers (nt_layout.h) ----------------------------------------

// The NT headers at nt are checked against the view with the PE32 probe
// first; once that passes, the optional header's Magic chooses the layout
// (PE32+ for 0x20B, PE32 for every other value), and the headers are checked
// again with that layout's size. Null when either check fails.
const NtLayout* probe_nt_headers(const std::uint8_t* nt);

// An entry of an import name or address table, thunk_size bytes at p; false
// when it is not in the view.
inline bool read_thunk(const NtLayout& layout, const std::uint8_t* p, std::uint64_t& value) {
  if (layout.thunk_size == 8) return read_u64(p, value);
  std::uint32_t narrow;
  if (!read_u32(p, narrow)) return false;
  value = narrow;
  return true;
}
