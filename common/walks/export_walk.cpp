// SPDX-License-Identifier: MIT
// The export directory walk for any visitor, and the export lookups.
#include "export_walk.h"

#include "export_walk_impl.h"

// Offers the slot-by-slot walk through the virtual visitor interface, and answers single lookups
// from the state that open() captures. Both kinds of lookup end in slot_target, which reads the
// address table and tells forwarders apart; by_name first turns a name into a slot through the
// name pointer and ordinal tables. A lookup needs a successful open(), and the view must outlive
// the table, which keeps pointers into it.
void walk_exports(const Region& region, const std::uint8_t* directory, ExportExtent extent, ExportVisitor& visitor) {
  walk_exports_with(region, directory, extent, visitor);
}

// ---------------------------------------------------------------------------
// Lookups.

bool ExportTable::open(const Region& region, const std::uint8_t* directory, ExportExtent extent) {
  using D = IMAGE_EXPORT_DIRECTORY;
  // Cleared first, so that a failed reopen cannot leave lookups answering from the previous
  // directory.
  open_ = false;
  if (!is_readable(directory, sizeof(D))) return false;
  if (!export_detail::view_text(region.at(load_field(directory, &D::Name)), module_)) return false;
  region_ = region;
  extent_ = extent;
  base_ = load_field(directory, &D::Base);
  functions_ = load_field(directory, &D::NumberOfFunctions);
  names_ = load_field(directory, &D::NumberOfNames);
  const std::uint32_t names_rva = load_field(directory, &D::AddressOfNames);
  if (names_rva == 0) names_ = 0;
  // The tables are not checked here: each lookup checks the entries it reads, so a bad table
  // surfaces as unreadable there.
  function_table_ = region.at(load_field(directory, &D::AddressOfFunctions));
  name_table_ = region.at(names_rva);
  ordinal_table_ = region.at(load_field(directory, &D::AddressOfNameOrdinals));
  open_ = true;
  return true;
}

ExportLookup ExportTable::slot_target(std::uint32_t slot, ExportMatch& match) const {
  if (slot >= functions_) return ExportLookup::not_found;
  std::uint32_t address = 0;
  // Widened before scaling: in 32 bits, slot 0x40000000 times 4 would wrap to 0.
  if (!read_u32(advance(function_table_, 4 * static_cast<std::int64_t>(slot)), address)) {
    return ExportLookup::unreadable;
  }
  if (address == 0) return ExportLookup::not_found;
  ExportMatch found{slot, base_ + slot, address, extent_.holds(address), {}};
  if (found.forwarder && !export_detail::view_text(region_.at(address), found.forwarder_text)) return ExportLookup::unreadable;
  // Written only on success, so the caller's match stays untouched otherwise.
  match = found;
  return ExportLookup::found;
}

ExportLookup ExportTable::by_ordinal(std::uint32_t ordinal, ExportMatch& match) const {
  if (!open_) return ExportLookup::unreadable;
  return slot_target(ordinal - base_, match);  // an ordinal below Base wraps past every slot
}

bool ExportTable::name_at(std::uint32_t n, std::string_view& text) const {
  std::uint32_t rva = 0;
  if (!read_u32(advance(name_table_, 4 * static_cast<std::int64_t>(n)), rva)) return false;
  return export_detail::view_text(region_.at(rva), text);
}

ExportLookup ExportTable::by_name(std::string_view name, ExportMatch& match, std::uint32_t hint) const {
  if (!open_) return ExportLookup::unreadable;
  // The position n of the name in the name pointer table.
  std::uint32_t n = names_;
  std::string_view text;
  // The default hint, UINT32_MAX, is never below names_ and goes straight to the search.
  if (hint < names_) {
    if (!name_at(hint, text)) return ExportLookup::unreadable;
    if (text == name) n = hint;
  }
  // The names compare as unsigned bytes, as the format sorts them.
  std::uint32_t lo = 0, hi = names_;
  // n == names_ means not found yet, so a matching hint skips the loop.
  while (n == names_ && lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (!name_at(mid, text)) return ExportLookup::unreadable;
    const int order = text.compare(name);
    if (order == 0) {
      n = mid;
    } else if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (n == names_) return ExportLookup::not_found;
  std::uint16_t slot = 0;
  if (!read_u16(advance(ordinal_table_, 2 * static_cast<std::int64_t>(n)), slot)) return ExportLookup::unreadable;
  // The ordinal table holds slots without Base: with Base 10, an entry of 3 is ordinal 13.
  return slot_target(slot, match);
}
