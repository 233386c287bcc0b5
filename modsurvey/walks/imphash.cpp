// SPDX-License-Identifier: MIT
// The walk behind imphash. What enters the hash, in order:
// - the import descriptors from data directory 1, 20 bytes each, up to the
//   first whose Name is 0 or the first that does not lie in the file;
// - of each, its DLL name (zero-terminated within 256 bytes); a name that is
//   empty, unterminated or holds a byte below 0x20 or above 0x7E or one of
//   " * < > ? | is not a library name, and the descriptor adds nothing;
// - its name table (OriginalFirstThunk when it is set and lies in the file,
//   else FirstThunk), entry by entry up to a zero entry or the end of the
//   file's data;
// - an entry by ordinal whose bits between the ordinal and the flag are not
//   all clear is no ordinal and is left out; the ordinal (low 16 bits) is
//   named by the tables of ws2_32/wsock32/oleaut32, else "ord<N>";
// - an entry by name: its name after the 2-byte hint, cut at 512 bytes; an
//   empty name, or one with a character other than letters, digits and
//   . _ ? @ $ ( ) < >, is left out.
// Each kept function is "library.function" in lower case (the library
// without a last .dll/.ocx/.sys), joined with commas; delay-load imports are
// not part of it.
#include "imphash.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "budget.h"
#include "header_walk.h"
#include "image_map.h"
#include "import_checks.h"
#include "md5.h"

#if PE32_SIDE_WORK
#include <pthread.h>

#include <new>
#endif

namespace imphash_rules {

namespace {

// The characters of a function name: letters, digits and . _ ? @ $ ( ) < >.
constexpr bool function_name_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("._?@$()<>").find(static_cast<char>(c)) != std::string_view::npos;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

const char* table_name(const imphash_tables::OrdinalName* table, std::size_t count, std::uint16_t ordinal) {
  const imphash_tables::OrdinalName* end = table + count;
  const imphash_tables::OrdinalName* found = std::lower_bound(
      table, end, ordinal, [](const imphash_tables::OrdinalName& row, std::uint16_t o) { return row.ordinal < o; });
  return found != end && found->ordinal == ordinal ? found->name : nullptr;
}

}  // namespace

std::string library_part(std::string_view dll_name) {
  std::string name = lower(dll_name);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (extension == "dll" || extension == "ocx" || extension == "sys") name.resize(dot);
  }
  return name;
}

std::string ordinal_name(std::string_view dll_name, std::uint16_t ordinal) {
  const std::string name = lower(dll_name);
  const char* found = nullptr;
  if (name == "ws2_32.dll" || name == "wsock32.dll") {
    found = table_name(imphash_tables::socket_ordinals, imphash_tables::socket_ordinals_count, ordinal);
  } else if (name == "oleaut32.dll") {
    found = table_name(imphash_tables::oleaut32_ordinals, imphash_tables::oleaut32_ordinals_count, ordinal);
  }
  return found != nullptr ? std::string(found) : "ord" + std::to_string(ordinal);
}

bool valid_dll_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) return false;
    if (std::string_view("\"*<>?|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool valid_function_name(std::string_view name) {
  // The characters of a function name, as a table of the 256 byte values.
  static constexpr auto allowed = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = function_name_char(c);
    return table;
  }();
  if (name.empty()) return false;
  for (const char c : name) {
    if (!allowed[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

std::optional<std::string_view> dll_name_at(const ImageMap& image, std::uint32_t rva) {
  const ImagePlace place = image.place(rva);
  if (place.at == nullptr) return std::nullopt;
  const std::size_t limit = std::min<std::size_t>(dll_name_limit, place.raw_left);
  const std::ptrdiff_t length = text_length(place.at, limit);
  if (length < 0 || static_cast<std::size_t>(length) >= limit) return std::nullopt;
  const std::string_view name(reinterpret_cast<const char*>(place.at), static_cast<std::size_t>(length));
  if (!valid_dll_name(name)) return std::nullopt;
  return name;
}

}  // namespace imphash_rules

namespace {

using imphash_rules::dll_name_at;
using imphash_rules::dll_name_limit;
using imphash_rules::function_name_limit;

constexpr std::uint32_t descriptor_size = sizeof(IMAGE_IMPORT_DESCRIPTOR);

// Each byte of a function name as it enters the hash: the byte in lower
// case, or 0 for the terminator and for every byte that no name may hold.
constexpr auto hashed_name_byte = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 1; c < 256; ++c) {
    if (imphash_rules::function_name_char(c)) table[c] = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return table;
}();

// The function name of an entry by name, its hint/name record at rva, in
// lower case at `out` (room for function_name_limit bytes): its length, or
// 0 when the entry is left out. One pass measures the name, checks its
// characters and lowers them.
std::size_t hashed_function_name(PlaceCache& places, std::uint32_t rva, std::uint8_t* out) {
  const ImagePlace place = places.place(rva);
  if (place.at == nullptr || place.raw_left <= 2) return 0;
  const std::uint8_t* text = place.at + 2;
  const std::size_t limit = std::min<std::size_t>(function_name_limit, place.raw_left - 2);
  std::size_t n = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time while they lie within the limit: the bytes that
  // a name may hold are marked, the letters lowered and all sixteen stored;
  // the first unmarked byte (the terminator, or a byte no name holds) ends
  // the run, and the loop below tells which it was.
  for (; limit - n >= 16; n += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n));
    const auto in_range = [](__m128i x, char first, int count) {
      const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8(first));
      return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(static_cast<char>(count - 1))), t);
    };
    const __m128i upper = in_range(v, 'A', 26);
    const __m128i letters = _mm_or_si128(upper, in_range(v, 'a', 26));
    const __m128i digits = in_range(v, '0', 10);
    // ( ) as a range, > ? @ as a range, and . _ $ < one by one.
    const __m128i marks = _mm_or_si128(
        _mm_or_si128(in_range(v, '(', 2), in_range(v, '>', 3)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8('_'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('$')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<')))));
    const unsigned allowed =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letters, digits), marks)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                     _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20))));
    if (allowed != 0xFFFF) {
      n += static_cast<std::size_t>(std::countr_one(allowed));
      break;
    }
  }
#endif
  for (; n < limit; ++n) {
    const std::uint8_t c = hashed_name_byte[text[n]];
    if (c == 0) break;
    out[n] = c;
  }
  // Ended by the terminator or by the limit: a name; by any other byte: none.
  return n == limit || text[n] == 0 ? n : 0;
}

// The text that enters the hash is put together in a buffer and handed to
// MD5 a buffer at a time, rather than a function at a time.
class HashedText {
 public:
  // Room for one function's text: a comma, the library part (at most
  // dll_name_limit bytes), the dot and the longest name.
  std::uint8_t* room() {
    if (sizeof buffer_ - used_ < entry_limit) flush();
    return buffer_ + used_;
  }
  void take(std::size_t n) { used_ += n; }
  std::array<std::uint8_t, 16> digest() {
    flush();
    return md5_.final();
  }

 private:
  static constexpr std::size_t entry_limit = 1 + dll_name_limit + 1 + function_name_limit;
  void flush() {
    md5_.update(buffer_, used_);
    used_ = 0;
  }
  Md5 md5_;
  std::uint8_t buffer_[16384];
  std::size_t used_ = 0;
};

}  // namespace

std::optional<ImphashRecord> walk_imphash(const ImageMap& image) {
  const std::uint32_t directory = image.directory_rva(1);
  if (directory == 0) return std::nullopt;
  ImphashRecord record;
  HashedText hashed;
  const std::uint32_t width = image.layout.thunk_size;
  const std::uint64_t ordinal_flag = image.layout.ordinal_flag;
  // The bits between the 16-bit ordinal and the flag.
  const std::uint64_t between = (ordinal_flag - 1) & ~std::uint64_t{0xFFFF};
  std::string prefix;
  PlaceCache places(image);
  ArrayReader descriptors(image, directory, descriptor_size);
  for (;;) {
    out_work(1);
    const std::uint8_t* d = descriptors.next();
    if (d == nullptr) break;
    const std::uint32_t name_rva = load_field(d, &IMAGE_IMPORT_DESCRIPTOR::Name);
    if (name_rva == 0) {
      for (std::uint32_t k = 0; k < descriptor_size; ++k) record.terminator_not_all_zero |= d[k] != 0;
      break;
    }
    const std::optional<std::string_view> dll = dll_name_at(image, name_rva);
    if (!dll) continue;
    const std::uint32_t original = load_field(d, &IMAGE_IMPORT_DESCRIPTOR::OriginalFirstThunk);
    const std::uint32_t table = original != 0 && image.at(original, width) != nullptr
                                    ? original
                                    : load_field(d, &IMAGE_IMPORT_DESCRIPTOR::FirstThunk);
    // ",library." then the function: the comma is left out before the first.
    prefix.assign(1, ',');
    prefix += imphash_rules::library_part(*dll);
    prefix += '.';
    bool counted = false;
    ArrayReader entries(image, table, width);
    for (;;) {
      out_work(1);
      const std::uint8_t* p = entries.next();
      if (p == nullptr) break;
      const std::uint64_t value = width == 8 ? load_u64(p) : load_u32(p);
      if (value == 0) break;
      const std::size_t skip = record.functions != 0 ? 0 : 1;
      std::uint8_t* const text = hashed.room();
      std::memcpy(text, prefix.data() + skip, prefix.size() - skip);
      std::uint8_t* const function = text + (prefix.size() - skip);
      std::size_t function_length = 0;
      const ImportEntry decoded = decode_import_entry(image.layout, value);
      if (decoded.by_ordinal) {
        if (value & between) continue;
        const std::string name = imphash_rules::ordinal_name(*dll, decoded.ordinal);
        for (const char c : name) function[function_length++] = static_cast<std::uint8_t>(imphash_rules::ascii_lower(c));
      } else {
        function_length = hashed_function_name(places, decoded.hint_name_rva, function);
        if (function_length == 0) continue;
      }
      const std::size_t length = static_cast<std::size_t>(function - text) + function_length;
      hashed.take(length);
      out_work(length);
      ++record.functions;
      counted = true;
    }
    if (counted) ++record.libraries;
  }
  if (record.functions != 0) record.hash = md5_hex(hashed.digest());
  return record;
}

namespace {

#if PE32_SIDE_WORK
// One walk of the image on a thread of its own, with a map of its own: its
// result and its units of work (the map's own not among them), set by the
// thread before it ends and read after the join; a walk that did not finish
// is done again in place by take(). Every step of the walk counts against
// the cap; the steps that the walk says are charged by another walk taken
// with it (`shared`, the import checks' steps that the hash charges) are
// left out of the work that take() charges, as they are in place.
template <class Result>
class AheadWalk {
 public:
  using Walker = Result (*)(const ImageMap&, std::uint64_t* shared);
  AheadWalk(std::uint64_t cap, const std::uint8_t* base, const std::uint8_t* nt, const NtLayout& layout,
            Walker walker)
      : side_(cap), base_(base), nt_(nt), layout_(layout), walker_(walker) {}
  AheadWalk(const AheadWalk&) = delete;
  AheadWalk& operator=(const AheadWalk&) = delete;
  ~AheadWalk() {
    side_.cancel();
    join();
  }

  // Starts the thread; false when there is none to be had. The walk needs
  // little stack: the thread takes far less than the default, which counts
  // against a limit of the process's address space.
  bool start() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    running_ = pthread_create(&thread_, &attributes, [](void* w) -> void* {
      static_cast<AheadWalk*>(w)->run();
      return nullptr;
    }, this) == 0;
    pthread_attr_destroy(&attributes);
    return running_;
  }

  // The result, as the walk in place gives it at this point of the report.
  Result take(const ImageMap& image) {
    join();
    if (!finished_) return walker_(image, nullptr);
    out_work(work_);
    return std::move(result_);
  }

 private:
  void run() {
    side_.enter();
    try {
      const ImageMap image(base_, nt_, layout_);
      const std::uint64_t before = side_.used();
      std::uint64_t shared = 0;
      result_ = walker_(image, &shared);
      work_ = side_.used() - before - shared;
      finished_ = true;
    } catch (...) {
      // The end of the cap, or a failure such as memory running short: the
      // walk is done again in place, where what it throws (if it throws
      // again) is the report's.
    }
    side_.leave();
  }
  void join() {
    if (running_) pthread_join(thread_, nullptr);
    running_ = false;
  }

  SideWork side_;
  const std::uint8_t* base_;
  const std::uint8_t* nt_;
  const NtLayout& layout_;
  Walker walker_;
  Result result_{};
  std::uint64_t work_ = 0;
  bool finished_ = false;
  pthread_t thread_{};
  bool running_ = false;
};
#endif

}  // namespace

// The two walks that reread the import names, each on a thread of its own.
struct ImphashAhead::Walk {
#if PE32_SIDE_WORK
  std::unique_ptr<AheadWalk<std::optional<ImphashRecord>>> imphash;
  std::unique_ptr<AheadWalk<std::optional<ImportChecksRecord>>> checks;
#endif
};

ImphashAhead::ImphashAhead() = default;
ImphashAhead::~ImphashAhead() = default;

void ImphashAhead::start(const std::uint8_t* base, std::uint64_t file_size) {
#if PE32_SIDE_WORK
  const std::uint64_t left = out_budget_left();
  if (walk_ || file_size < ahead_file_size || left == UINT64_MAX) return;
  const std::uint8_t* nt = nullptr;
  const NtLayout* layout = nullptr;
  if (walk_headers(base, &nt, &layout).kind != ImageKind::pe) return;
  if (load_field(nt + layout->data_directories + sizeof(IMAGE_DATA_DIRECTORY), &IMAGE_DATA_DIRECTORY::VirtualAddress) == 0)
    return;
  // Without the memory or a thread, a walk is done in place.
  walk_.reset(new (std::nothrow) Walk);
  if (!walk_) return;
  walk_->imphash.reset(new (std::nothrow) AheadWalk<std::optional<ImphashRecord>>(
      left, base, nt, *layout, [](const ImageMap& image, std::uint64_t*) { return walk_imphash(image); }));
  if (walk_->imphash && !walk_->imphash->start()) walk_->imphash.reset();
  walk_->checks.reset(
      new (std::nothrow) AheadWalk<std::optional<ImportChecksRecord>>(left, base, nt, *layout, walk_import_checks));
  if (walk_->checks && !walk_->checks->start()) walk_->checks.reset();
#else
  (void)base;
  (void)file_size;
#endif
}

std::optional<ImphashRecord> ImphashAhead::take(const ImageMap& image) {
#if PE32_SIDE_WORK
  if (walk_ && walk_->imphash) {
    const auto walk = std::move(walk_->imphash);
    return walk->take(image);
  }
#endif
  return walk_imphash(image);
}

std::optional<ImportChecksRecord> ImphashAhead::take_import_checks(const ImageMap& image) {
#if PE32_SIDE_WORK
  if (walk_ && walk_->checks) {
    const auto walk = std::move(walk_->checks);
    return walk->take(image);
  }
#endif
  return walk_import_checks(image);
}
