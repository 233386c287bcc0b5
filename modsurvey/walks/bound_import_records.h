// SPDX-License-Identifier: MIT
// The records of the bound import walk (bound_import_walk.h).
#pragma once

#include <cstdint>

#include "file_text.h"

// One IMAGE_BOUND_IMPORT_DESCRIPTOR and the name it points to.
struct BoundDescriptorRecord {
  std::uint32_t TimeDateStamp;
  std::uint16_t OffsetModuleName;
  std::uint16_t NumberOfModuleForwarderRefs;
  FileText module;
};

// One IMAGE_BOUND_FORWARDER_REF after its descriptor.
struct BoundForwarderRecord {
  std::uint32_t TimeDateStamp;
  std::uint16_t OffsetModuleName;
  std::uint16_t Reserved;
  FileText module;
};
