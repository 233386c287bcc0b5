// SPDX-License-Identifier: MIT
// The .NET runtime header (IMAGE_COR20_HEADER, data directory 14) and the
// first facts of its metadata: the runtime version string, the streams, and
// the module's name and MVID from the first row of the Module table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class ImageMap;

struct ClrDirectory {
  std::uint32_t VirtualAddress, Size;
};

struct ClrStream {
  std::uint32_t Offset, Size;
  std::string_view name;
};

struct ClrMetadata {
  std::uint32_t Signature;  // 0x424A5342 "BSJB" when well-formed
  std::uint16_t MajorVersion, MinorVersion;
  std::uint32_t Length;
  std::string_view version;  // up to the first zero byte
  std::optional<std::uint16_t> Flags, Streams;
  std::vector<ClrStream> streams;
  bool streams_cut = false;  // a stream header did not lie in the metadata
  std::optional<std::string_view> module_name;
  std::optional<std::array<std::uint8_t, 16>> mvid;
};

struct ClrRecord {
  std::uint32_t cb;
  std::uint16_t MajorRuntimeVersion, MinorRuntimeVersion;
  ClrDirectory MetaData;
  std::uint32_t Flags;
  std::uint32_t EntryPointToken;  // EntryPointRVA with COMIMAGE_FLAGS_NATIVE_ENTRYPOINT
  ClrDirectory Resources, StrongNameSignature, CodeManagerTable, VTableFixups, ExportAddressTableJumps,
      ManagedNativeHeader;
  std::optional<ClrMetadata> metadata;  // none when the metadata root does not lie in the file
};

struct ClrWalk {
  std::optional<ClrRecord> record;
  bool unreadable = false;  // the header does not lie in the file
};
std::optional<ClrWalk> walk_clr_header(const ImageMap& image);
