// SPDX-License-Identifier: MIT
// What the closure needs of one image file, read once and held after its
// mapping is gone: the machine and the layout, the modules it imports from
// (the ordinary import table and the delay-load table) with the functions
// taken from each, and the lookups of its export table (names, used ordinal
// slots, forwarders). The resolver sees files only through these tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct ImportedFunction {
  bool by_ordinal = false;
  std::uint16_t ordinal = 0;  // by_ordinal
  std::string name;           // otherwise
};

struct ImportedModule {
  std::string name;  // as the image names it
  bool delay = false;
  std::vector<ImportedFunction> functions;
};

// An export found by name or ordinal: its slot, and the forwarder text when
// the slot's address lies inside the export directory ("MODULE.Name" or
// "MODULE.#N").
struct ExportSlot {
  bool found = false;
  std::uint32_t slot = 0;  // index into the address table
  const std::string* forwarder = nullptr;
};

struct ModuleTables {
  // False when the file is no image the loader would take (no DOS header,
  // no PE signature, NT headers or section table outside the file); `error`
  // then says why.
  bool image = false;
  const char* error = nullptr;
  const char* reason = nullptr;  // the system's reason when the file could not be mapped
  // Set when a table ran off the file or was larger than the file can hold:
  // what was read before that is kept, and `error` says what stopped it.
  bool incomplete = false;

  std::uint16_t machine = 0;
  unsigned layout = 32;  // 32 for PE32, 64 for PE32+
  std::uint32_t size = 0;  // the file's size

  std::vector<ImportedModule> imports;  // ordinary imports first, then the delay-loaded ones

  std::uint32_t ordinal_base = 0;
  std::vector<bool> used_slots;  // address table entries that are not 0
  std::unordered_map<std::string, std::uint32_t> export_names;  // name -> slot
  std::unordered_map<std::uint32_t, std::string> forwarders;     // slot -> forwarder text

  ExportSlot by_name(const std::string& name) const;
  ExportSlot by_ordinal(std::uint32_t ordinal) const;
};

// Reads the tables of the image of `length` bytes at `base`, which must be
// the current view (image_view.h): every read goes through its checked
// readers. The work is charged to the budget in force, and what is held
// grows at most with the file's size: tables that would hold more end there
// (incomplete).
void read_module_tables(const std::uint8_t* base, std::uint32_t length, ModuleTables& tables);

// The API set schema of an apisetschema.dll (its ".apiset" section, version
// 6): for each contract name without its last "-N" part and without ".dll",
// in lower case, the host module. Empty when the section is missing, of
// another version or unreadable. `base` is the current view.
std::unordered_map<std::string, std::string> read_apiset_schema(const std::uint8_t* base, std::uint32_t length);

// The contract name as the schema indexes it: lower case, ".dll" taken off
// and everything from the last '-' on.
std::string apiset_key(const std::string& name);
