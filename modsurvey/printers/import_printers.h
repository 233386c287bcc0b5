// SPDX-License-Identifier: MIT
// The printers of the import table and of the delay-load import table: the
// text report and the JSON. They format the records of the shared import
// walk (import_walk.h) and never read the image.
#pragma once

#include "import_records.h"
#include "json_writer.h"
#include "nested_walk.h"

// The text report of the import table: per module its binding, its two
// tables and one line per function.
struct ImportText {
  void module(const ImportModuleRecord& m, const NestedWalk& functions);
  void function(const ImportFunctionRecord& f);
  void failure();
};

// The modules of the import table as elements of the list that the caller
// opened: each with its descriptor's fields, its name, its binding and its
// "functions".
struct ImportJson {
  JsonWriter& json;
  void module(const ImportModuleRecord& m, const NestedWalk& functions);
  void function(const ImportFunctionRecord& f);
  void failure();
};

// The same of the delay-load import table.
struct DelayImportJson {
  JsonWriter& json;
  void module(const DelayModuleRecord& m, const NestedWalk& functions);
  void function(const ImportFunctionRecord& f);
  void failure();
};
