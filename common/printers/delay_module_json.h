// SPDX-License-Identifier: MIT
// The JSON of a delay-loaded module, as both programs' import printers write
// it: its name, then the descriptor's fields by their format names and the
// time stamp as a date when the module is bound. The caller opens the
// object and adds the "functions" list after these members.
#pragma once

#include "import_records.h"
#include "json_writer.h"
#include "time_text.h"

namespace delay_module_json {

inline void write_members(JsonWriter& json, const DelayModuleRecord& m) {
  json.file_text_member("module", m.module.bytes, m.module.length);
  json.member("Attributes", m.Attributes);
  json.member("DllNameRVA", m.DllNameRVA);
  json.member("ModuleHandleRVA", m.ModuleHandleRVA);
  json.member("ImportAddressTableRVA", m.ImportAddressTableRVA);
  json.member("ImportNameTableRVA", m.ImportNameTableRVA);
  json.member("BoundImportAddressTableRVA", m.BoundImportAddressTableRVA);
  json.member("UnloadInformationTableRVA", m.UnloadInformationTableRVA);
  json.member("TimeDateStamp", m.TimeDateStamp);
  // Not bound: 0.
  if (m.TimeDateStamp != 0) json.member_text("time_date_stamp_utc", iso_time_text(m.TimeDateStamp).text);
}

}  // namespace delay_module_json
