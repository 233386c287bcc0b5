// SPDX-License-Identifier: MIT
// The bound import directory's text and JSON.
#include "bound_import_printers.h"

#include "report_failure.h"
#include "json_report.h"
#include "output.h"
#include "time_text.h"

namespace {

// "<name> of <time text>": the newline that ends the time text ends the line.
void print_name_and_stamp(const FileText& name, std::uint32_t stamp) {
  out_file_text(name.bytes, name.length);
  out_printf(" of %s", time_text(stamp).text);
}

}  // namespace

// The number printed is the one that the descriptor states, not a count of the lines that follow.
void BoundImportText::descriptor(const BoundDescriptorRecord& d, const NestedWalk& forwarders) {
  out_printf("   %u forwarder-DLLs from ", static_cast<unsigned>(d.NumberOfModuleForwarderRefs));
  print_name_and_stamp(d.module, d.TimeDateStamp);
  // Called once the descriptor's own line is complete, so whatever the walk prints comes below it.
  forwarders();
}

void BoundImportText::forwarder(const BoundForwarderRecord& f) {
  out_text("      ");
  print_name_and_stamp(f.module, f.TimeDateStamp);
}

void BoundImportText::failure() { report_failure(); }

void BoundImportJson::descriptor(const BoundDescriptorRecord& d, const NestedWalk& forwarders) {
  JsonObjectScope object(json);
  json.file_text_member("module", d.module.bytes, d.module.length);
  json_time_stamp(json, "TimeDateStamp", "time_date_stamp_utc", d.TimeDateStamp);
  json.member("OffsetModuleName", d.OffsetModuleName);
  json.member("NumberOfModuleForwarderRefs", d.NumberOfModuleForwarderRefs);
  json.key("forwarders");
  // The walk must run while this array is open, so that its objects become elements of it. The
  // array's scope is destroyed before the object's, which closes them in the right order.
  JsonArrayScope list(json);
  forwarders();
}

// Writes an object without a key, so it relies on the array that descriptor has open.
void BoundImportJson::forwarder(const BoundForwarderRecord& f) {
  JsonObjectScope object(json);
  json.file_text_member("module", f.module.bytes, f.module.length);
  json_time_stamp(json, "TimeDateStamp", "time_date_stamp_utc", f.TimeDateStamp);
  json.member("OffsetModuleName", f.OffsetModuleName);
  // Written here although the text report leaves it out.
  json.member("Reserved", f.Reserved);
}

// The error becomes an element of whichever array is open at the time, after the elements already
// written.
void BoundImportJson::failure() { json_error_element(json, data_inaccessible); }
