// SPDX-License-Identifier: MIT
// The bound import directory: each module the image was bound against, with
// the time stamp it was bound to, and the forwarder modules behind it.
//
// The directory is a run of 8-byte records: a descriptor, then as many
// forwarder references as the descriptor counts, then the next descriptor. A
// descriptor whose TimeDateStamp is 0 ends it. Module names are found by byte
// offset from the start of the directory, not by RVA.
#include <cstdint>

#include "reports.h"
#include "output.h"
#include "time_text.h"

namespace {

// IMAGE_BOUND_IMPORT_DESCRIPTOR and IMAGE_BOUND_FORWARDER_REF share their
// size and their first two fields.
constexpr std::uint32_t bound_record_size = sizeof(IMAGE_BOUND_IMPORT_DESCRIPTOR);
static_assert(sizeof(IMAGE_BOUND_FORWARDER_REF) == bound_record_size);

// The module name of a record already probed whole, through its offset from
// the start of the directory. False when the name runs off the view.
bool module_name(const std::uint8_t* directory, const std::uint8_t* record, const char*& name,
                 std::size_t& length) {
  const std::uint8_t* at = advance(directory, load_field(record, &IMAGE_BOUND_IMPORT_DESCRIPTOR::OffsetModuleName));
  const std::ptrdiff_t found = text_length(at);
  if (found < 0) return false;
  name = reinterpret_cast<const char*>(at);
  length = static_cast<std::size_t>(found);
  return true;
}

// "<name> of <time text>": the newline that ends the time text ends the line.
void print_name_and_stamp(const char* name, std::size_t length, const std::uint8_t* record) {
  out_file_text(name, length);
  out_printf(" of %s", time_text(load_field(record, &IMAGE_BOUND_IMPORT_DESCRIPTOR::TimeDateStamp)).text);
}

}  // namespace

void report_bound_imports(const Region&, const std::uint8_t* directory) {
  const std::uint8_t* record = directory;
  for (;;) {
    if (!is_readable(record, bound_record_size)) {
      report_failure();
      return;
    }
    if (load_field(record, &IMAGE_BOUND_IMPORT_DESCRIPTOR::TimeDateStamp) == 0) return;
    const std::uint32_t forwarder_count = load_field(record, &IMAGE_BOUND_IMPORT_DESCRIPTOR::NumberOfModuleForwarderRefs);
    const char* name;
    std::size_t length;
    if (!module_name(directory, record, name, length)) {
      report_failure();
      return;
    }
    out_printf("   %u forwarder-DLLs from ", forwarder_count);
    print_name_and_stamp(name, length, record);

    // Forwarder references are taken by count, whatever their stamps hold.
    for (std::uint32_t i = 0; i < forwarder_count; ++i) {
      record = advance(record, bound_record_size);
      if (!is_readable(record, bound_record_size) || !module_name(directory, record, name, length)) {
        report_failure();
        return;
      }
      out_text("      ");
      print_name_and_stamp(name, length, record);
    }
    record = advance(record, bound_record_size);
  }
}
