// SPDX-License-Identifier: MIT
// The walks of the version information of the file whose bytes are the
// `length` bytes at `file` (the view of the file being reported), through
// the version reader. Their work counts against the report's budget.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes.h"
#include "pe_format.h"
#include "version_records.h"

// The version information that the report shows (see VersionVisitor).
void walk_version_info(const std::uint8_t* file, std::size_t length, VersionVisitor& visitor);

// Every version resource with all that its tree holds (see
// VersionListingVisitor).
void walk_version_resources(const std::uint8_t* file, std::size_t length, VersionListingVisitor& visitor);

// The failure texts of a resource of the listing.
inline constexpr const char* version_outside_text = "the resource's data is not in the file";
inline constexpr const char* version_malformed_text = "the resource's VS_VERSIONINFO node is malformed";
inline constexpr const char* version_memory_text = "not enough memory for the resource's block";

// The fixed part: 13 DWORDs that the version query delivered (at least 52 bytes).
inline VersionFixedRecord version_fixed_record(const std::uint8_t* fixed) {
  using F = VS_FIXEDFILEINFO;
  const auto field = [&](std::uint32_t F::*member) { return bytes::load_u32(fixed + pe::field_offset(member)); };
  return {field(&F::dwSignature),        field(&F::dwStrucVersion),   field(&F::dwFileVersionMS),
          field(&F::dwFileVersionLS),    field(&F::dwProductVersionMS), field(&F::dwProductVersionLS),
          field(&F::dwFileFlagsMask),    field(&F::dwFileFlags),      field(&F::dwFileOS),
          field(&F::dwFileType),         field(&F::dwFileSubtype),    field(&F::dwFileDateMS),
          field(&F::dwFileDateLS)};
}
