// SPDX-License-Identifier: MIT
// The metadata root (at MetaData.VirtualAddress): "BSJB", MajorVersion u16,
// MinorVersion u16, Reserved u32, Length u32, the version string of Length
// bytes (zero-padded to 4), Flags u16, Streams u16, then per stream Offset
// u32, Size u32 and a zero-terminated name padded to 4. Every read stays in
// the metadata's Size and in the file.
//
// The "#~" (or "#-") stream of the tables: Reserved u32, MajorVersion u8,
// MinorVersion u8, HeapSizes u8, Reserved u8, Valid u64, Sorted u64, one u32
// row count per table present in Valid (4 more bytes when HeapSizes has bit
// 0x40), then the tables, the Module table (number 0) first: Generation u16,
// Name (an index into "#Strings"), Mvid (a 1-based index into "#GUID"), ...
// The indexes are 4 bytes wide when HeapSizes says so (bit 0 strings, bit 1
// GUIDs), else 2.
#include "clr_header.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "image_map.h"
#include "budget.h"

namespace {

constexpr std::uint32_t header_size = 72;   // IMAGE_COR20_HEADER
constexpr std::uint32_t metadata_magic = 0x424A5342;
constexpr std::uint32_t stream_name_limit = 32;

// The bytes of the metadata: a bounded stretch of the file.
struct Span {
  const std::uint8_t* at;
  std::uint32_t size;
  bool holds(std::uint64_t offset, std::uint64_t n) const { return offset + n <= size; }
};

const ClrStream* stream_named(const ClrMetadata& md, std::string_view name) {
  for (const ClrStream& s : md.streams) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::optional<Span> stream_span(const Span& metadata, const ClrStream* s) {
  if (s == nullptr || !metadata.holds(s->Offset, s->Size)) return std::nullopt;
  return Span{metadata.at + s->Offset, s->Size};
}

void read_module_row(const Span& metadata, ClrMetadata& md) {
  const ClrStream* tables_stream = stream_named(md, "#~");
  if (tables_stream == nullptr) tables_stream = stream_named(md, "#-");
  const std::optional<Span> tables = stream_span(metadata, tables_stream);
  const std::optional<Span> strings = stream_span(metadata, stream_named(md, "#Strings"));
  const std::optional<Span> guids = stream_span(metadata, stream_named(md, "#GUID"));
  if (!tables || !tables->holds(0, 24)) return;
  const std::uint8_t heap_sizes = tables->at[6];
  const std::uint64_t valid = load_u64(tables->at + 8);
  if (!(valid & 1)) return;  // no Module table
  std::uint64_t row = 24 + 4 * static_cast<std::uint64_t>(std::popcount(valid));
  if (heap_sizes & 0x40) row += 4;
  const std::uint32_t string_width = heap_sizes & 0x01 ? 4 : 2;
  const std::uint32_t guid_width = heap_sizes & 0x02 ? 4 : 2;
  if (!tables->holds(row, 2 + string_width + guid_width)) return;
  const std::uint8_t* p = tables->at + row + 2;
  const std::uint32_t name = string_width == 4 ? load_u32(p) : load_u16(p);
  const std::uint32_t mvid = guid_width == 4 ? load_u32(p + string_width) : load_u16(p + string_width);
  if (strings && name < strings->size) {
    const std::uint8_t* text = strings->at + name;
    const std::size_t n = strings->size - name;
    const void* zero = std::memchr(text, 0, n);
    if (zero != nullptr) {
      const std::size_t length = static_cast<const std::uint8_t*>(zero) - text;
      out_work(length);
      md.module_name = std::string_view(reinterpret_cast<const char*>(text), length);
    }
  }
  if (guids && mvid != 0 && guids->holds(std::uint64_t{mvid - 1} * 16, 16)) {
    std::array<std::uint8_t, 16> g;
    std::memcpy(g.data(), guids->at + std::uint64_t{mvid - 1} * 16, 16);
    md.mvid = g;
  }
}

std::optional<ClrMetadata> read_metadata(const ImageMap& image, const ClrDirectory& directory) {
  const ImagePlace place = image.place(directory.VirtualAddress);
  if (place.at == nullptr) return std::nullopt;
  const Span metadata{place.at, std::min(directory.Size, place.raw_left)};
  if (!metadata.holds(0, 16)) return std::nullopt;
  ClrMetadata md{};
  md.Signature = load_u32(metadata.at);
  md.MajorVersion = load_u16(metadata.at + 4);
  md.MinorVersion = load_u16(metadata.at + 6);
  md.Length = load_u32(metadata.at + 12);
  const std::uint32_t version_bytes = std::min<std::uint32_t>(md.Length, metadata.size - 16);
  const std::uint8_t* version = metadata.at + 16;
  const void* zero = std::memchr(version, 0, version_bytes);
  md.version = std::string_view(reinterpret_cast<const char*>(version),
                                zero != nullptr ? static_cast<const std::uint8_t*>(zero) - version : version_bytes);
  out_work(version_bytes);
  if (md.Signature != metadata_magic) return md;
  std::uint64_t at = 16 + std::uint64_t{md.Length};
  if (!metadata.holds(at, 4)) return md;
  md.Flags = load_u16(metadata.at + at);
  md.Streams = load_u16(metadata.at + at + 2);
  at += 4;
  for (std::uint32_t i = 0; i < *md.Streams; ++i) {
    out_work(1);
    if (!metadata.holds(at, 9)) {
      md.streams_cut = true;
      break;
    }
    const std::uint8_t* name = metadata.at + at + 8;
    const std::size_t room = std::min<std::uint64_t>(stream_name_limit, metadata.size - (at + 8));
    const void* end = std::memchr(name, 0, room);
    if (end == nullptr) {
      md.streams_cut = true;
      break;
    }
    const std::size_t length = static_cast<const std::uint8_t*>(end) - name;
    md.streams.push_back(ClrStream{load_u32(metadata.at + at), load_u32(metadata.at + at + 4),
                                   std::string_view(reinterpret_cast<const char*>(name), length)});
    at += 8 + ((length + 4) & ~std::uint64_t{3});
  }
  read_module_row(metadata, md);
  return md;
}

ClrDirectory directory_at(const std::uint8_t* p) { return ClrDirectory{load_u32(p), load_u32(p + 4)}; }

}  // namespace

std::optional<ClrWalk> walk_clr_header(const ImageMap& image) {
  const std::uint32_t directory = image.directory_rva(14);
  if (directory == 0) return std::nullopt;
  ClrWalk walk;
  const std::uint8_t* h = image.at(directory, header_size);
  if (h == nullptr) {
    walk.unreadable = true;
    return walk;
  }
  ClrRecord r{};
  r.cb = load_u32(h);
  r.MajorRuntimeVersion = load_u16(h + 4);
  r.MinorRuntimeVersion = load_u16(h + 6);
  r.MetaData = directory_at(h + 8);
  r.Flags = load_u32(h + 16);
  r.EntryPointToken = load_u32(h + 20);
  r.Resources = directory_at(h + 24);
  r.StrongNameSignature = directory_at(h + 32);
  r.CodeManagerTable = directory_at(h + 40);
  r.VTableFixups = directory_at(h + 48);
  r.ExportAddressTableJumps = directory_at(h + 56);
  r.ManagedNativeHeader = directory_at(h + 64);
  if (r.MetaData.VirtualAddress != 0) r.metadata = read_metadata(image, r.MetaData);
  walk.record = std::move(r);
  return walk;
}
