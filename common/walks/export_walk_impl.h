// SPDX-License-Identifier: MIT
// The export walk as a template over its visitor, for a printer whose calls
// are to be inlined into the walk (a final class whose hot members are
// defined in its header); walk_exports() is its instance for any
// ExportVisitor. See export_walk.h.
//
// The names of a slot are the entries n of the ordinal table that hold the
// slot's index, in increasing n. Rather than scan the whole ordinal table for
// every slot, the walk sorts the ordinal table by slot once (a counting
// sort), so the work grows with the table sizes, not with their product. The
// records are the same as those of the scan, also when a table runs off the
// view: what the scan would have handed out before it met the unreadable
// entry is handed out, then failure() ends the walk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "export_walk.h"
#include "budget.h"

namespace export_detail {

// The names of each slot: the positions n of the ordinal table whose entry
// holds the slot, in increasing n (entries that name a slot at or above the
// slot count are left out: no such slot is ever listed).
//
// With memory to spare they are found by a counting sort over the readable
// part of the ordinal table, one window of slots at a time: a window takes
// as many consecutive slots as have no more than window_limit names between
// them, so the index never takes more memory than that, however many names
// the table claims; a slot that has more names by itself is taken in parts
// of window_limit names. An ordinary table fits one window.
//
// When an allocation fails, the index turns lean: it gives back what it
// holds, takes the largest buffers it can get (at the least a small static
// pair), and finds each window's names by two scans of the ordinal table,
// one that counts the names of the window's slots and one that places them.
// The slots are asked for in increasing order, so each window is built once.
// Every entry read counts as work of the report's budget; a lean window
// whose scans would take more than half of what the budget has left fails
// (prepare() returns false) before any of it is read.
class NameIndex {
 public:
  static constexpr std::uint32_t window_limit = 1u << 22;

  // Counts, per slot below `slots`, the names among the `readable` first
  // entries of the ordinal table.
  void start(const std::uint8_t* ordinals, std::uint32_t readable, std::uint32_t slots) {
    ordinals_ = ordinals;
    readable_ = readable;
    slots_ = slots;
    out_work(readable);
    try {
      counts_.assign(static_cast<std::size_t>(slots) + 1, 0);
    } catch (const std::bad_alloc&) {
      turn_lean();
      return;
    }
    for (std::uint32_t n = 0; n < readable; ++n) {
      const std::uint16_t slot = entry(n);
      if (slot < slots) ++counts_[slot];
    }
  }

  // Makes the first names of `slot` the current ones, and says whether it
  // has any. False when its names cannot be found within the budget.
  bool prepare(std::uint32_t slot, bool& has_names) {
    has_names = false;
    if (slot >= slots_) return true;
    if (!lean_) {
      if (counts_[slot] == 0) return true;
      has_names = true;
      if (lo_ <= slot && slot < hi_ && whole_) return true;
      try {
        build(slot, 0);
        return true;
      } catch (const std::bad_alloc&) {
        turn_lean();
      }
    }
    if (!(lo_ <= slot && slot < hi_ && whole_) && !lean_build(slot, 0)) return false;
    has_names = end(slot) != begin(slot) || more();
    return true;
  }

  // The names of `slot` in this window, as indexes into positions().
  std::uint32_t begin(std::uint32_t slot) const { return first_[slot - lo_]; }
  std::uint32_t end(std::uint32_t slot) const { return first_[slot - lo_ + 1]; }
  const std::uint32_t* positions() const { return positions_; }
  std::uint32_t position_count() const { return first_[hi_ - lo_]; }
  // Changes whenever positions() is filled anew (a new window or part).
  std::uint32_t window_id() const { return builds_; }
  // A slot taken in parts: whether names of it follow the current part, and
  // the next part (false when the budget cannot pay for it).
  bool more() const { return !whole_ && resume_ < readable_; }
  bool next_part(std::uint32_t slot) {
    if (!lean_) {
      try {
        build(slot, resume_);
        return true;
      } catch (const std::bad_alloc&) {
        turn_lean();
      }
    }
    return lean_build(slot, resume_);
  }

 private:
  std::uint16_t entry(std::uint32_t n) const { return load_u16(ordinals_ + 2 * static_cast<std::size_t>(n)); }

  // The window that begins with `slot`, or the part of that slot's names
  // that begins at entry `from`.
  void build(std::uint32_t slot, std::uint32_t from) {
    ++builds_;
    lo_ = slot;
    hi_ = slot + 1;
    std::uint64_t total = counts_[slot];
    const bool whole = from == 0 && total <= window_limit;
    whole_ = false;  // until the buffers are filled
    out_work(readable_ - from);
    if (whole) {
      while (hi_ < slots_ && total + counts_[hi_] <= window_limit) total += counts_[hi_++];
      const std::uint32_t width = hi_ - lo_;
      heap_first_.resize(static_cast<std::size_t>(width) + 1);
      heap_positions_.resize(static_cast<std::size_t>(total));
      first_ = heap_first_.data();
      positions_ = heap_positions_.data();
      std::uint32_t sum = 0;
      for (std::uint32_t k = 0; k < width; ++k) {
        sum += counts_[lo_ + k];
        first_[k] = sum;
      }
      first_[width] = sum;
      place(width);
      whole_ = true;
      resume_ = readable_;
      return;
    }
    heap_positions_.resize(window_limit);
    heap_first_.resize(2);
    first_ = heap_first_.data();
    positions_ = heap_positions_.data();
    collect_part(slot, from, window_limit);
  }

  // Fills positions_ from the back with decreasing n: first_[k], the end of
  // group k, becomes its start.
  void place(std::uint32_t width) {
    for (std::uint32_t n = readable_; n-- > 0;) {
      const std::uint32_t k = static_cast<std::uint32_t>(entry(n)) - lo_;  // wraps below lo_
      if (k < width) positions_[--first_[k]] = n;
    }
  }

  // The names of `slot` from entry `from`, at most `limit` of them.
  void collect_part(std::uint32_t slot, std::uint32_t from, std::uint32_t limit) {
    std::uint32_t found = 0;
    std::uint32_t n = from;
    for (; n < readable_ && found < limit; ++n) {
      if (entry(n) == slot) positions_[found++] = n;
    }
    resume_ = n;
    first_[0] = 0;
    first_[1] = found;
  }

  // Gives back the heap buffers of the full index and takes the lean ones.
  void turn_lean() {
    lean_ = true;
    whole_ = false;
    lo_ = hi_ = 0;
    std::vector<std::uint32_t>().swap(counts_);
    std::vector<std::uint32_t>().swap(heap_first_);
    std::vector<std::uint32_t>().swap(heap_positions_);
    for (std::uint32_t names = 1u << 20; names > floor_names; names /= 2) {
      const std::uint32_t slots = names / 4;
      lean_first_.reset(new (std::nothrow) std::uint32_t[slots + 1]);
      lean_positions_.reset(new (std::nothrow) std::uint32_t[names]);
      if (lean_first_ && lean_positions_) {
        lean_slots_ = slots;
        lean_names_ = names;
        return;
      }
      lean_first_.reset();
      lean_positions_.reset();
    }
    lean_slots_ = floor_slots;
    lean_names_ = floor_names;
  }

  // The lean window that begins with `slot`, or the part of its names from
  // entry `from`.
  bool lean_build(std::uint32_t slot, std::uint32_t from) {
    std::uint32_t* first = lean_first_ ? lean_first_.get() : floor_first;
    std::uint32_t* positions = lean_positions_ ? lean_positions_.get() : floor_positions;
    // Half of what the budget has left stays for the lines still to come,
    // so that a walk short of memory ends with its own words rather than
    // with the budget's cut.
    const std::uint64_t scans = 2 * std::uint64_t{readable_ - from};
    if (scans > out_budget_left() / 2) return false;
    out_work(scans);
    ++builds_;
    first_ = first;
    positions_ = positions;
    lo_ = slot;
    hi_ = slot + 1;
    whole_ = false;
    if (from == 0) {
      const std::uint32_t width_limit = std::min(lean_slots_, slots_ - slot);
      std::fill(first, first + width_limit, 0u);
      for (std::uint32_t n = 0; n < readable_; ++n) {
        const std::uint32_t k = static_cast<std::uint32_t>(entry(n)) - lo_;
        if (k < width_limit) ++first[k];
      }
      if (first[0] <= lean_names_) {
        std::uint32_t sum = first[0];
        first[0] = sum;
        while (hi_ - lo_ < width_limit && sum + first[hi_ - lo_] <= lean_names_) {
          sum += first[hi_ - lo_];
          first[hi_ - lo_] = sum;
          ++hi_;
        }
        first[hi_ - lo_] = sum;
        place(hi_ - lo_);
        whole_ = true;
        resume_ = readable_;
        return true;
      }
    }
    collect_part(slot, from, lean_names_);
    return true;
  }

  static constexpr std::uint32_t floor_slots = 1024;
  static constexpr std::uint32_t floor_names = 4096;
  // The buffers of the leanest index, which need no allocation. One walk
  // runs at a time.
  static inline std::uint32_t floor_first[floor_slots + 1];
  static inline std::uint32_t floor_positions[floor_names];

  const std::uint8_t* ordinals_ = nullptr;
  std::uint32_t readable_ = 0;
  std::uint32_t slots_ = 0;
  bool lean_ = false;
  std::vector<std::uint32_t> counts_;     // names per slot (not with lean_)
  std::uint32_t lo_ = 0, hi_ = 0;         // the slots of the current window
  bool whole_ = false;                    // the window holds all names of its slots
  std::uint32_t resume_ = 0;              // where the next part of a slot begins
  std::uint32_t* first_ = nullptr;        // hi_ - lo_ + 1 bounds into positions_
  std::uint32_t* positions_ = nullptr;    // name positions, grouped by slot
  std::vector<std::uint32_t> heap_first_, heap_positions_;
  std::unique_ptr<std::uint32_t[]> lean_first_, lean_positions_;
  std::uint32_t lean_slots_ = 0, lean_names_ = 0;
  std::uint32_t builds_ = 0;
};


// The names of a slot are visited in the order of the slots, which can be far
// from the order in which the names are stored. The entries of the name
// pointer table are read a few names ahead, in the order of the visit, and
// kept in a small ring until their names come: each entry is read (and
// checked) once, and the text it points at is fetched into the cache early,
// so that the cache misses of several names overlap instead of taking turns.
// The entries further ahead are only fetched. Fetching an address reads
// nothing and cannot fault, wherever it points; only the reads are checked.
class NameAhead {
 public:
  // Makes the entry of position k (and those up to text_ahead after it) read.
  [[gnu::always_inline]] void fill(const NameIndex& index, std::uint32_t k, const std::uint8_t* names, const Region& region) {
    if (window_ != index.window_id()) {
      window_ = index.window_id();
      next_ = k;
    }
    if (next_ < k) next_ = k;  // the names of unused slots are passed over
    const std::uint32_t* positions = index.positions();
    const std::uint32_t count = index.position_count();
    const std::uint32_t want = std::min(k + text_ahead + 1, count);
    for (; next_ < want; ++next_) {
      std::uint32_t rva = 0;
      if (read_u32(entry(names, positions[next_]), rva)) {
        ring_[next_ % ring_size] = rva;
        __builtin_prefetch(region.at(rva));
      } else {
        ring_[next_ % ring_size] = unreadable;
      }
      if (next_ + pointer_ahead < count) __builtin_prefetch(entry(names, positions[next_ + pointer_ahead]));
    }
  }
  // The entry of position k, which fill() has read; false when it is not in
  // the view.
  bool rva(std::uint32_t k, std::uint32_t& value) const {
    const std::uint64_t got = ring_[k % ring_size];
    value = static_cast<std::uint32_t>(got);
    return got != unreadable;
  }

 private:
  static constexpr std::uint32_t text_ahead = 4;
  static constexpr std::uint32_t pointer_ahead = 8;  // past the entries read
  static constexpr std::uint32_t ring_size = 16;     // more than text_ahead
  static constexpr std::uint64_t unreadable = std::uint64_t{1} << 32;
  static const std::uint8_t* entry(const std::uint8_t* names, std::uint32_t n) {
    return advance(names, 4 * static_cast<std::int64_t>(n));
  }
  std::uint64_t ring_[ring_size];
  std::uint32_t window_ = ~0u;
  std::uint32_t next_ = 0;
};

// The zero-terminated text at p, or false when it runs off the view.
inline bool view_text(const std::uint8_t* p, std::string_view& text) {
  const std::ptrdiff_t n = text_length(p);
  if (n < 0) return false;
  text = std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
  return true;
}

}  // namespace export_detail

template <class Visitor>
void walk_exports_with(const Region& region, const std::uint8_t* directory, ExportExtent extent, Visitor& visitor) {
  using namespace export_detail;
  using D = IMAGE_EXPORT_DIRECTORY;
  if (!is_readable(directory, sizeof(D))) return visitor.failure();
  ExportDirectoryRecord record{};
  record.Characteristics = load_field(directory, &D::Characteristics);
  record.TimeDateStamp = load_field(directory, &D::TimeDateStamp);
  record.MajorVersion = load_field(directory, &D::MajorVersion);
  record.MinorVersion = load_field(directory, &D::MinorVersion);
  record.Name = load_field(directory, &D::Name);
  record.Base = load_field(directory, &D::Base);
  record.NumberOfFunctions = load_field(directory, &D::NumberOfFunctions);
  record.NumberOfNames = load_field(directory, &D::NumberOfNames);
  record.AddressOfFunctions = load_field(directory, &D::AddressOfFunctions);
  record.AddressOfNames = load_field(directory, &D::AddressOfNames);
  record.AddressOfNameOrdinals = load_field(directory, &D::AddressOfNameOrdinals);
  if (!view_text(region.at(record.Name), record.module)) return visitor.failure();
  record.name_column = record.AddressOfNames != 0;
  visitor.directory(record);

  const std::uint32_t function_count = record.NumberOfFunctions;
  const bool name_column = record.name_column;
  const std::uint8_t* functions = region.at(record.AddressOfFunctions);
  const std::uint8_t* names = region.at(record.AddressOfNames);
  NameIndex index;
  NameAhead ahead;
  bool index_built = false;
  bool index_complete = true;  // false when the ordinal table runs off the view
  std::uint32_t unused = 0;

  // Slots without an address hand out nothing, but the walk is made once for
  // every region that holds the directory: each slot counts as work.
  constexpr std::uint32_t slots_a_charge = 4096;
  for (std::uint32_t slot = 0; slot < function_count; ++slot) {
    if (slot % slots_a_charge == 0) out_work(std::min(slots_a_charge, function_count - slot));
    std::uint32_t address = 0;
    if (!read_u32(advance(functions, 4 * static_cast<std::int64_t>(slot)), address)) return visitor.failure();
    if (address == 0) {
      ++unused;
      continue;
    }
    if (name_column && !index_built) {
      // The scan reads the ordinal table first for the first used slot.
      // Ordinal entries hold 16 bits, so no name refers to a slot past 65535.
      const std::uint8_t* ordinals = region.at(record.AddressOfNameOrdinals);
      const std::uint32_t readable = static_cast<std::uint32_t>(
          std::min<std::size_t>(record.NumberOfNames, readable_bytes(ordinals) / 2));
      index.start(ordinals, readable, std::min<std::uint32_t>(function_count, 0x10000));
      index_complete = readable == record.NumberOfNames;
      index_built = true;
    }
    bool has_names = false;
    if (name_column && !index.prepare(slot, has_names)) {
      note_memory_ran_out();
      return visitor.out_of_memory();
    }

    visitor.slot(ExportSlotRecord{slot, record.Base + slot});
    if (name_column) {
      while (has_names) {
        for (std::uint32_t k = index.begin(slot); k < index.end(slot); ++k) {
          const std::uint32_t n = index.positions()[k];
          ahead.fill(index, k, names, region);
          visitor.name_next();
          std::uint32_t name_rva = 0;
          ExportNameRecord name{n, {}};
          if (!ahead.rva(k, name_rva) || !view_text(region.at(name_rva), name.text)) {
            return visitor.failure();
          }
          visitor.name(name);
        }
        if (!index.more()) break;
        if (!index.next_part(slot)) {  // hands out nothing: the names go on
          note_memory_ran_out();
          return visitor.out_of_memory();
        }
      }
      // The scan of the first used slot ran into the end of the view.
      if (!index_complete) return visitor.failure();
      visitor.names_end();
    }

    ExportTargetRecord target{address, region.holds(address), extent.holds(address), {}};
    if (target.forwarder && !view_text(region.at(address), target.forwarder_text)) return visitor.failure();
    visitor.target(target);
  }
  visitor.unused(unused);
}
