// The bound import directory: each module the image was bound against, with
// the time stamp it was bound to, and the forwarder modules behind it.
//
// The directory is a run of 8-byte records: a descriptor, then as many
// forwarder references as the descriptor counts, then the next descriptor. A
// descriptor whose TimeDateStamp is 0 ends it. Module names are found by byte
// offset from the start of the directory, not by RVA.
#include <cstdint>

#include "modsurvey.h"
#include "output.h"
#include "time_text.h"

namespace {

// IMAGE_BOUND_IMPORT_DESCRIPTOR and IMAGE_BOUND_FORWARDER_REF share this layout.
constexpr std::uint32_t bound_record_size = 8;
constexpr std::uint32_t br_time_date_stamp = 0;
constexpr std::uint32_t br_offset_module_name = 4;
constexpr std::uint32_t br_number_of_module_forwarder_refs = 6;  // descriptors only

// The module name of a record, as a length from `name`: -1 when the name runs
// off the view.
std::ptrdiff_t module_name(const std::uint8_t* directory, const std::uint8_t* record, const std::uint8_t*& name) {
  name = advance(directory, load_u16(record + br_offset_module_name));
  return text_length(name);
}

void write_name(const std::uint8_t* name, std::ptrdiff_t length) {
  out_write(reinterpret_cast<const char*>(name), static_cast<std::size_t>(length));
}

}  // namespace

void report_bound_imports(const Region&, const std::uint8_t* directory) {
  const std::uint8_t* record = directory;
  for (;;) {
    if (!is_readable(record, bound_record_size)) {
      report_failure();
      return;
    }
    const std::uint32_t stamp = load_u32(record + br_time_date_stamp);
    if (stamp == 0) return;
    const std::uint16_t forwarder_count = load_u16(record + br_number_of_module_forwarder_refs);
    const std::uint8_t* name;
    const std::ptrdiff_t name_length = module_name(directory, record, name);
    if (name_length < 0) {
      report_failure();
      return;
    }
    out_printf("   %u forwarder-DLLs from ", forwarder_count);
    write_name(name, name_length);
    out_printf(" of %s", time_text(stamp).text);

    // Forwarder references are taken by count, whatever their stamps hold.
    for (std::uint32_t i = 0; i < forwarder_count; ++i) {
      record = advance(record, bound_record_size);
      if (!is_readable(record, bound_record_size)) {
        report_failure();
        return;
      }
      const std::ptrdiff_t forwarder_length = module_name(directory, record, name);
      if (forwarder_length < 0) {
        report_failure();
        return;
      }
      out_text("      ");
      write_name(name, forwarder_length);
      out_printf(" of %s", time_text(load_u32(record + br_time_date_stamp)).text);
    }
    record = advance(record, bound_record_size);
  }
}
