// SPDX-License-Identifier: MIT
// The walk of the bound import directory: each module the image was bound
// against, with the time stamp it was bound to, and the forwarder modules
// behind it.
//
// The directory is a run of 8-byte records: a descriptor, then as many
// forwarder references as the descriptor counts, then the next descriptor. A
// descriptor whose TimeDateStamp is 0 ends it. Module names are found by byte
// offset from the start of the directory, not by RVA.
//
// The printer has these members:
//   void descriptor(const BoundDescriptorRecord&, const NestedWalk& forwarders)
//   void forwarder(const BoundForwarderRecord&)
//   void failure()
// descriptor() runs `forwarders` once; failure() ends the walk where a
// record or a name runs off the view.
#pragma once

#include <cstdint>

#include "bound_import_records.h"
#include "image_view.h"
#include "nested_walk.h"
#include "pe_format.h"

namespace bound_walk_detail {

// IMAGE_BOUND_IMPORT_DESCRIPTOR and IMAGE_BOUND_FORWARDER_REF share their
// size and their first two fields.
inline constexpr std::uint32_t record_size = sizeof(IMAGE_BOUND_IMPORT_DESCRIPTOR);
static_assert(sizeof(IMAGE_BOUND_FORWARDER_REF) == record_size);

// The module name at `offset` from the start of the directory. False when
// it runs off the view.
inline bool module_name(const std::uint8_t* directory, std::uint16_t offset, FileText& name) {
  const std::uint8_t* at = advance(directory, offset);
  const std::ptrdiff_t found = text_length(at);
  if (found < 0) return false;
  name = FileText{reinterpret_cast<const char*>(at), static_cast<std::size_t>(found)};
  return true;
}

}  // namespace bound_walk_detail

// Returns true when the walk reached the descriptor that ends the directory,
// false after printer.failure().
template <class Printer>
bool walk_bound_imports(const std::uint8_t* directory, Printer& printer) {
  using namespace bound_walk_detail;
  const std::uint8_t* record = directory;
  for (;;) {
    if (!is_readable(record, record_size)) {
      printer.failure();
      return false;
    }
    BoundDescriptorRecord d{};
    d.TimeDateStamp = load_field(record, &IMAGE_BOUND_IMPORT_DESCRIPTOR::TimeDateStamp);
    if (d.TimeDateStamp == 0) return true;
    d.OffsetModuleName = load_field(record, &IMAGE_BOUND_IMPORT_DESCRIPTOR::OffsetModuleName);
    d.NumberOfModuleForwarderRefs = load_field(record, &IMAGE_BOUND_IMPORT_DESCRIPTOR::NumberOfModuleForwarderRefs);
    if (!module_name(directory, d.OffsetModuleName, d.module)) {
      printer.failure();
      return false;
    }
    // Forwarder references are taken by count, whatever their stamps hold.
    auto forwarders = [&] {
      for (std::uint32_t i = 0; i < d.NumberOfModuleForwarderRefs; ++i) {
        record = advance(record, record_size);
        BoundForwarderRecord f{};
        if (!is_readable(record, record_size)) {
          printer.failure();
          return false;
        }
        f.TimeDateStamp = load_field(record, &IMAGE_BOUND_FORWARDER_REF::TimeDateStamp);
        f.OffsetModuleName = load_field(record, &IMAGE_BOUND_FORWARDER_REF::OffsetModuleName);
        f.Reserved = load_field(record, &IMAGE_BOUND_FORWARDER_REF::Reserved);
        if (!module_name(directory, f.OffsetModuleName, f.module)) {
          printer.failure();
          return false;
        }
        printer.forwarder(f);
      }
      return true;
    };
    bool whole = true;
    auto walk = [&] { return whole = forwarders(); };
    printer.descriptor(d, NestedWalk(walk));
    if (!whole) return false;
    record = advance(record, record_size);
  }
}
