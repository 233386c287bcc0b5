// SPDX-License-Identifier: MIT
// The TLS directory (IMAGE_TLS_DIRECTORY32 / 64) and its callbacks: the
// functions that the loader calls before the entry point.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class ImageMap;

struct TlsCallback {
  std::uint64_t va;
  std::optional<std::uint32_t> rva;  // none when the VA lies outside the image's 4 GiB
  std::int32_t section;              // -1: in no section
  bool executable;                   // its section has IMAGE_SCN_MEM_EXECUTE
};

// How the list of callbacks ended.
enum class TlsCallbacksEnd {
  none,                 // AddressOfCallBacks is 0
  zero_entry,           // the terminating zero entry
  end_of_data,          // no terminator before the mapped data ended
  not_in_image,         // AddressOfCallBacks is below ImageBase or 4 GiB past it
};

struct TlsRecord {
  // The addresses are VAs, 64 bits wide in PE32+.
  std::uint64_t StartAddressOfRawData, EndAddressOfRawData, AddressOfIndex, AddressOfCallBacks;
  std::uint32_t SizeOfZeroFill, Characteristics;
  std::vector<TlsCallback> callbacks;
  TlsCallbacksEnd end;
  std::optional<std::uint32_t> callbacks_rva;
  std::uint32_t offset;  // of the directory in the file
};

// TLS directory present (data directory 9 set): the record, or none with
// `unreadable` set when the directory does not lie in the file.
struct TlsWalk {
  std::optional<TlsRecord> record;
  bool unreadable = false;
};
std::optional<TlsWalk> walk_tls_directory(const ImageMap& image);
