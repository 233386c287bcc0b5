// SPDX-License-Identifier: MIT
#include "image_view.h"

#include <atomic>

#include "budget.h"
#include "pe_format.h"

using view_state::length_now;

namespace {

// The file behind the current view, for view_changed: its handle (owned by
// the ImageView, and forgotten here when that closes it), its state when it
// was mapped and a copy of its first bytes.
std::uint64_t view_file_length = 0;
bool view_has_file = false;
platform::FileHandle view_file{};
platform::FileState view_file_state{};
std::uint8_t view_file_start[view_start_check];
std::size_t view_file_start_length = 0;
std::uint64_t mapped_total = 0;

}  // namespace

void register_view(const std::uint8_t* base, std::uint32_t length) {
  view_state::start = reinterpret_cast<std::uintptr_t>(base);
  view_state::length.store(base ? length : 0, std::memory_order_relaxed);
  view_file_length = base ? length : 0;
  view_has_file = false;
}

std::uint64_t view_file_size() { return view_file_length; }

std::uint64_t mapped_bytes_total() { return mapped_total; }

bool view_changed() {
  if (!view_has_file) return false;
  std::uint8_t now[view_start_check];
  const std::ptrdiff_t read = platform::read_file_start(view_file, now, view_file_start_length);
  // A file cut below its first bytes is compared over what it still holds:
  // the shrinking itself is not a change.
  if (read > 0 && std::memcmp(now, view_file_start, static_cast<std::size_t>(read)) != 0) return true;
  platform::FileState state;
  if (!platform::file_state(view_file, state)) return false;
  const platform::FileState& before = view_file_state;
  if (state.device != before.device || state.inode != before.inode) return true;
  // The change time is not compared by itself: it also moves when another
  // file is renamed over this one's name (the link count drops).
  return state.size == before.size && (state.modified_seconds != before.modified_seconds ||
                                       state.modified_nanoseconds != before.modified_nanoseconds);
}

std::uint32_t view_size() { return length_now(); }

std::ptrdiff_t text_length_scan(const std::uint8_t* p, std::size_t limit) {
  if (limit == 0) return 0;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t view_start = view_state::start;
  const std::uint32_t length = length_now();
  if (view_start == 0 || at < view_start || at - view_start >= length) return -1;
  const std::size_t available = length - (at - view_start);
  const std::size_t span = limit < available ? limit : available;
  // A text can be reached from many places (every name of a table pointing at
  // one long name), and a scan that finds no end prints nothing: the bytes of
  // a long scan count against the report's budget. A short one costs no more
  // than the line that every walk prints for each text it reads.
  constexpr std::size_t short_scan = 256;
  if (const void* zero = std::memchr(p, 0, span)) {
    const std::ptrdiff_t found = static_cast<const std::uint8_t*>(zero) - p;
    if (static_cast<std::size_t>(found) >= short_scan) out_work(static_cast<std::uint64_t>(found) + 1);
    return found;
  }
  if (span > short_scan) out_work(span);
  return limit <= available ? static_cast<std::ptrdiff_t>(limit) : -1;
}

std::size_t bounded_text_length(const std::uint8_t* p, std::size_t limit) {
  std::size_t n = readable_bytes(p);
  if (limit < n) n = limit;
  if (n == 0) return 0;
  if (const void* zero = std::memchr(p, 0, n)) n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p);
  return n;
}

std::uint16_t dos_e_magic(const std::uint8_t* base) {
  std::uint16_t magic = 0;
  for (std::uint32_t i = 0; i < 2; ++i) {
    if (is_readable(base + offsetof(IMAGE_DOS_HEADER, e_magic) + i, 1)) magic |= base[offsetof(IMAGE_DOS_HEADER, e_magic) + i] << (8 * i);
  }
  return magic;
}

std::uint32_t dos_e_lfanew(const std::uint8_t* base) {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint8_t* byte = advance(base, offsetof(IMAGE_DOS_HEADER, e_lfanew) + i);
    if (is_readable(byte, 1)) value |= static_cast<std::uint32_t>(*byte) << (8 * i);
  }
  return value;
}

MapStage map_file(const char* name, ImageView& view, const char** reason) {
  view.release();
  platform::Mapping m;
  const MapStage stage = platform::map_whole_file(name, 0xFFFFFFFFu, m);
  if (stage != MapStage::ok) {
    if (reason) *reason = platform::error_text(m.error);
    return stage;
  }
  view.bytes_ = {m.base, static_cast<std::uint32_t>(m.length)};
  view.file_ = m.file;
  view.mapping_ = m.mapping;
  register_view(view.bytes_.base, view.bytes_.length);
  platform::guard_mapping(view.bytes_.base, view.bytes_.length, &view_state::length);
  // The first bytes are copied under the guard: a file that shrinks right
  // now gives zeros here, and the shrinking is seen.
  view_file_length = m.state.size > m.length ? m.state.size : m.length;
  view_file = m.file;
  view_file_state = m.state;
  view_file_start_length = m.length < view_start_check ? m.length : view_start_check;
  std::memcpy(view_file_start, m.base, view_file_start_length);
  view_has_file = true;
  mapped_total += m.length;
  return MapStage::ok;
}

bool view_truncated() { return platform::mapping_truncated(); }

const char* map_stage_name(MapStage stage) {
  switch (stage) {
    case MapStage::open: return "open";
    case MapStage::mapping: return "mapping";
    case MapStage::view: return "view";
    case MapStage::ok: break;
  }
  return "ok";
}

const char* map_stage_text(MapStage stage) {
  switch (stage) {
    case MapStage::open: return "(could not open)";
    case MapStage::mapping: return "(mapping failed)";
    case MapStage::view: return "(view failed)";
    case MapStage::ok: break;
  }
  return "";
}

void ImageView::close_mapping() { platform::close_mapping(mapping_); }

void ImageView::close_file() {
  // The view's file can no longer be asked whether it changed.
  if (file_.open() && view_state::start == reinterpret_cast<std::uintptr_t>(bytes_.base)) view_has_file = false;
  platform::close_file(file_);
}

void ImageView::unmap() {
  if (!bytes_.base) return;
  if (view_state::start == reinterpret_cast<std::uintptr_t>(bytes_.base)) {
    platform::guard_mapping(nullptr, 0, nullptr);
    register_view(nullptr, 0);
  }
  platform::unmap_view(bytes_.base, bytes_.length);
  bytes_ = {};
}

void ImageView::release() {
  unmap();
  close_mapping();
  close_file();
}

const NtLayout* probe_nt_headers(const std::uint8_t* nt) {
  if (!is_readable(nt, pe32_layout.headers_size)) return nullptr;
  const NtLayout& layout =
      load_nt(nt, pe32_layout.Magic) == pe::pe32plus_magic ? pe32plus_layout : pe32_layout;
  if (!is_readable(nt, layout.headers_size)) return nullptr;
  return &layout;
}
