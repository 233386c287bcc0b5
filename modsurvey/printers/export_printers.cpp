// SPDX-License-Identifier: MIT
// The text and JSON printers of the export directory.
#include "export_printers.h"

#include "report_failure.h"
#include "json_report.h"
#include "output.h"
#include "time_text.h"

// Writes the opening and the endings of the two export reports, and the slot parts that the
// header's inline members leave to it. In the text, a slot's line stays open in line_ from slot()
// to target(), so a failure in between has to end it before printing. In the JSON, directory()
// leaves the "slots" list open for the slots that follow, and either unused() or an error closes
// it.
void ExportTextPrinter::directory(const ExportDirectoryRecord& d) {
  out_text("      module name: \"");
  out_file_text(d.module.data(), d.module.size());
  out_text("\"\n");
  out_printf("      created (GMT): %s", time_text(d.TimeDateStamp).text);
  out_printf("      version: %d.%d\n", d.MajorVersion, d.MinorVersion);
  out_printf("      %u exported functions, list at %x\n", d.NumberOfFunctions, d.AddressOfFunctions);
  // A count without an address, or an address without a count, is reported as no name table.
  if (d.NumberOfNames != 0 && d.AddressOfNames != 0) {
    out_printf("      %u exported names, list at %x\n", d.NumberOfNames, d.AddressOfNames);
  } else {
    out_line("      (no name table provided)");
  }
  out_printf("      Ordinal base: %u\n", d.Base);
  out_printf("      %4s %4s %-30s %6s\n", "Ord.", "Hint", "Name", "RVA");
  out_printf("      %4s %4s %-30s %6s\n", "----", "----", "----", "---");
}

// Keeps the columns of the short form in name(), which counts the name in matched_ afterwards.
void ExportTextPrinter::long_name(const ExportNameRecord& record) {
  line_->dec(record.index, 4).put(' ').padded_file_text(record.text.data(), record.text.size(), name_width);
}

void ExportTextPrinter::unused(std::uint32_t count) {
  if (count != 0) out_printf("      -- there are %u unused slots --\n", count);
}

// Hands on the partial line without a line break, which report_failure() supplies. After target()
// line_ is empty and nothing happens.
void ExportTextPrinter::end_open_line() {
  if (line_) {
    line_->done();
    line_.reset();
  }
}

void ExportTextPrinter::failure() {
  end_open_line();
  report_failure();
}

void ExportTextPrinter::out_of_memory() {
  end_open_line();
  report_failure(export_memory_text);
}

void ExportJsonPrinter::directory(const ExportDirectoryRecord& d) {
  json_.file_text_member("module", d.module.data(), d.module.size());
  json_.member("Characteristics", d.Characteristics);
  json_time_stamp(json_, "TimeDateStamp", "time_date_stamp_utc", d.TimeDateStamp);
  json_.member("MajorVersion", d.MajorVersion);
  json_.member("MinorVersion", d.MinorVersion);
  json_.member("Name", d.Name);
  json_.member("Base", d.Base);
  json_.member("NumberOfFunctions", d.NumberOfFunctions);
  json_.member("NumberOfNames", d.NumberOfNames);
  json_.member("AddressOfFunctions", d.AddressOfFunctions);
  json_.member("AddressOfNames", d.AddressOfNames);
  json_.member("AddressOfNameOrdinals", d.AddressOfNameOrdinals);
  json_.key("name_table").boolean(d.name_column);
  json_.key("slots").begin_array();
}

// Also reached when plain_text() gives up on a short name; nothing was taken by then, so the
// element is written from its start.
void ExportJsonPrinter::name_object(const ExportNameRecord& record) {
  json_.begin_object().member("index", record.index);
  json_.file_text_member("name", record.text.data(), record.text.size()).end_object();
}

// Closes the object that slot() opened.
void ExportJsonPrinter::forwarder(const ExportTargetRecord& record) {
  json_.member("address", record.address);
  json_.file_text_member("forwarder", record.forwarder_text.data(), record.forwarder_text.size());
  json_.key("in_export_directory").boolean(record.in_export_directory);
  json_.end_object();
}

// Unlike the text, this gives the count even when it is 0.
void ExportJsonPrinter::unused(std::uint32_t count) {
  json_.end_array().member("unused_slots", count);
}

// The error element ends the list of slots; a slot that was being written
// ends with what it had. Before the list, the error is a member.
void ExportJsonPrinter::end_with(const char* text) {
  // With depth_ 2, a failure among a slot's names at depth 5 closes to 3, adds the error to the
  // list, then closes to 2, leaving the caller's object open.
  if (json_.depth() > depth_) {
    json_.close_to(depth_ + 1);
    json_error_element(json_, text);
    json_.close_to(depth_);
  } else {
    json_.member_text("error", failure_text(text));
  }
}

void ExportJsonPrinter::failure() { end_with(data_inaccessible); }
void ExportJsonPrinter::out_of_memory() { end_with(export_memory_text); }
