// SPDX-License-Identifier: MIT
// The bound import directory: each module the image was bound against, with
// the time stamp it was bound to, and the forwarder modules behind it.
//
// The directory is a run of 8-byte records: a descriptor, then as many
// forwarder references as the descriptor counts, then the next descriptor. A
// descriptor whose TimeDateStamp is 0 ends it. Module names are found by byte
// offset from the start of the directory, not by RVA.
#include <cstdint>

#include "json_report.h"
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

// The records of the directory, each handed to the printer with its module
// name: printer.descriptor(record, name, length), then its forwarders with
// printer.forwarder(...), up to a descriptor whose TimeDateStamp is 0;
// printer.failure() ends the walk when a record or a name runs off the view.
template <class Printer>
void walk_bound_imports(const std::uint8_t* directory, Printer& printer) {
  const std::uint8_t* record = directory;
  for (;;) {
    if (!is_readable(record, bound_record_size)) return printer.failure();
    if (load_field(record, &IMAGE_BOUND_IMPORT_DESCRIPTOR::TimeDateStamp) == 0) return;
    const std::uint32_t forwarder_count = load_field(record, &IMAGE_BOUND_IMPORT_DESCRIPTOR::NumberOfModuleForwarderRefs);
    const char* name;
    std::size_t length;
    if (!module_name(directory, record, name, length)) return printer.failure();
    printer.descriptor(record, name, length);

    // Forwarder references are taken by count, whatever their stamps hold.
    for (std::uint32_t i = 0; i < forwarder_count; ++i) {
      record = advance(record, bound_record_size);
      if (!is_readable(record, bound_record_size) || !module_name(directory, record, name, length))
        return printer.failure();
      printer.forwarder(record, name, length);
    }
    printer.descriptor_end();
    record = advance(record, bound_record_size);
  }
}

struct BoundImportText {
  void descriptor(const std::uint8_t* record, const char* name, std::size_t length) {
    out_printf("   %u forwarder-DLLs from ",
               load_field(record, &IMAGE_BOUND_IMPORT_DESCRIPTOR::NumberOfModuleForwarderRefs));
    print_name_and_stamp(name, length, record);
  }
  void forwarder(const std::uint8_t* record, const char* name, std::size_t length) {
    out_text("      ");
    print_name_and_stamp(name, length, record);
  }
  void descriptor_end() {}
  void failure() { report_failure(); }
};

// Each descriptor an object of the "modules" list, with its "forwarders".
struct BoundImportJson {
  JsonWriter& json;
  bool in_descriptor = false;

  void record(const std::uint8_t* record, const char* name, std::size_t length) {
    json.file_text_member("module", name, length);
    json_time_stamp(json, "TimeDateStamp", "time_date_stamp_utc",
                    load_field(record, &IMAGE_BOUND_IMPORT_DESCRIPTOR::TimeDateStamp));
    json.member("OffsetModuleName", load_field(record, &IMAGE_BOUND_IMPORT_DESCRIPTOR::OffsetModuleName));
  }
  void descriptor(const std::uint8_t* r, const char* name, std::size_t length) {
    json.begin_object();
    record(r, name, length);
    json.member("NumberOfModuleForwarderRefs", load_field(r, &IMAGE_BOUND_IMPORT_DESCRIPTOR::NumberOfModuleForwarderRefs));
    json.key("forwarders").begin_array();
    in_descriptor = true;
  }
  void forwarder(const std::uint8_t* r, const char* name, std::size_t length) {
    json.begin_object();
    record(r, name, length);
    json.member("Reserved", load_field(r, &IMAGE_BOUND_FORWARDER_REF::Reserved));
    json.end_object();
  }
  void descriptor_end() {
    json.end_array().end_object();
    in_descriptor = false;
  }
  void failure() {
    json_error_element(json, data_inaccessible);
    if (in_descriptor) descriptor_end();
  }
};

}  // namespace

void report_bound_imports(const Region&, const std::uint8_t* directory) {
  BoundImportText text;
  walk_bound_imports(directory, text);
}

void json_bound_imports(JsonWriter& json, const std::uint8_t* directory) {
  json.key("modules").begin_array();
  BoundImportJson printer{json};
  walk_bound_imports(directory, printer);
  json.end_array();
}
