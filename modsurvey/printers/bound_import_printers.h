// SPDX-License-Identifier: MIT
// The printers of the bound import directory (bound_import_walk.h).
#pragma once

#include "bound_import_records.h"
#include "json_writer.h"
#include "nested_walk.h"

struct BoundImportText {
  void descriptor(const BoundDescriptorRecord& d, const NestedWalk& forwarders);
  void forwarder(const BoundForwarderRecord& f);
  void failure();
};

// Each descriptor an element of the list that the caller opened, with its
// "forwarders".
struct BoundImportJson {
  JsonWriter& json;
  void descriptor(const BoundDescriptorRecord& d, const NestedWalk& forwarders);
  void forwarder(const BoundForwarderRecord& f);
  void failure();
};
