// SPDX-License-Identifier: MIT
// The printers of the base relocation table (relocation_walk.h).
#pragma once

#include "json_writer.h"
#include "relocation_records.h"

class RelocationText {
 public:
  explicit RelocationText(bool pe32plus);
  void block(const RelocationBlockRecord& r);
  void failure();

 private:
  bool pe32plus_;  // which ends the entry lines take
};

// Each block an element of the list that the caller opened, with its
// "entries".
struct RelocationJson {
  JsonWriter& json;
  bool pe32plus;  // which names the entries' types take
  void block(const RelocationBlockRecord& r);
  void failure();
};
