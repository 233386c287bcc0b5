// SPDX-License-Identifier: MIT
// The callbacks are an array of pointer-sized VAs (4 bytes in PE32, 8 in
// PE32+) at AddressOfCallBacks, ended by a zero entry. The array may lie in
// a section's tail beyond its raw data, which the loader fills with zeros:
// a zero entry there. The walk ends at the end of the mapped data when no
// terminator comes first.
#include "tls_directory.h"

#include "image_map.h"
#include "budget.h"

namespace {

constexpr std::uint32_t scn_mem_execute = 0x20000000;

std::optional<std::uint32_t> rva_of(const ImageMap& image, std::uint64_t va) {
  if (va < image.image_base || va - image.image_base > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(va - image.image_base);
}

}  // namespace

std::optional<TlsWalk> walk_tls_directory(const ImageMap& image) {
  const std::uint32_t directory = image.directory_rva(9);
  if (directory == 0) return std::nullopt;
  TlsWalk walk;
  const bool wide = image.pe32plus;
  const std::uint8_t* d = image.at(directory, wide ? 40 : 24);
  if (d == nullptr) {
    walk.unreadable = true;
    return walk;
  }
  TlsRecord r{};
  r.offset = static_cast<std::uint32_t>(d - image.base);
  if (wide) {
    r.StartAddressOfRawData = load_u64(d);
    r.EndAddressOfRawData = load_u64(d + 8);
    r.AddressOfIndex = load_u64(d + 16);
    r.AddressOfCallBacks = load_u64(d + 24);
    r.SizeOfZeroFill = load_u32(d + 32);
    r.Characteristics = load_u32(d + 36);
  } else {
    r.StartAddressOfRawData = load_u32(d);
    r.EndAddressOfRawData = load_u32(d + 4);
    r.AddressOfIndex = load_u32(d + 8);
    r.AddressOfCallBacks = load_u32(d + 12);
    r.SizeOfZeroFill = load_u32(d + 16);
    r.Characteristics = load_u32(d + 20);
  }
  if (r.AddressOfCallBacks == 0) {
    r.end = TlsCallbacksEnd::none;
  } else if (!(r.callbacks_rva = rva_of(image, r.AddressOfCallBacks))) {
    r.end = TlsCallbacksEnd::not_in_image;
  } else {
    const std::uint32_t width = wide ? 8 : 4;
    r.end = TlsCallbacksEnd::end_of_data;
    for (std::uint64_t at = *r.callbacks_rva; at <= 0xFFFFFFFFu; at += width) {
      out_work(1);
      const ImagePlace place = image.place(static_cast<std::uint32_t>(at));
      if (place.zero_filled) {
        r.end = TlsCallbacksEnd::zero_entry;
        break;
      }
      if (place.at == nullptr || place.raw_left < width) break;
      const std::uint64_t va = wide ? load_u64(place.at) : load_u32(place.at);
      if (va == 0) {
        r.end = TlsCallbacksEnd::zero_entry;
        break;
      }
      TlsCallback callback{va, rva_of(image, va), -1, false};
      if (callback.rva) callback.section = image.section_of(*callback.rva);
      if (callback.section >= 0)
        callback.executable = image.sections[callback.section].characteristics & scn_mem_execute;
      r.callbacks.push_back(callback);
    }
  }
  walk.record = r;
  return walk;
}
