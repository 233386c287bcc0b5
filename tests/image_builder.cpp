// SPDX-License-Identifier: MIT
#include "image_builder.h"

#include <algorithm>
#include <stdexcept>

#include "run_program.h"

// Composes PE images in a growing byte vector, for tests that need exact control over each header
// field and table. The constructor lays down the DOS and NT headers for one layout, and sections
// and tables are then written on top. File offsets are the base currency: writes by RVA go through
// offset_of(), so a section has to be added before anything is placed in it. ImportImage starts
// with an import section in place, while ModuleImage::build() first gathers a whole module's
// tables in a SectionData and copies the result into one section. Values are stored as given, so
// an image can contradict itself on purpose.
ImageBuilder::ImageBuilder(std::uint32_t e_lfanew, Layout layout_) : nt(e_lfanew), layout(layout_) {
  grow(0x400);
  put16(offsetof(IMAGE_DOS_HEADER, e_magic), pe::mz_magic);
  put32(offsetof(IMAGE_DOS_HEADER, e_lfanew), e_lfanew);
  put32(nt + offsetof(IMAGE_NT_HEADERS32, Signature), pe::pe_signature);
  if (layout == Layout::pe32) {
    using H = IMAGE_OPTIONAL_HEADER32;
    // The signature and the file header have the same size and place in both layouts, so the
    // layouts part ways at the optional header.
    file_header(&IMAGE_FILE_HEADER::Machine, std::uint16_t{0x014C});
    file_header(&IMAGE_FILE_HEADER::SizeOfOptionalHeader, std::uint16_t{sizeof(H)});
    file_header(&IMAGE_FILE_HEADER::Characteristics, std::uint16_t{0x0102});
    optional_header(&H::Magic, pe::pe32_magic);
    optional_header(&H::ImageBase, 0x10000000);
    optional_header(&H::SectionAlignment, 0x1000);
    optional_header(&H::FileAlignment, 0x200);
    // Equals the length the file was grown to above, so the header area is backed by bytes and
    // offset_of() maps RVAs below 0x400 to themselves.
    optional_header(&H::SizeOfHeaders, 0x400);
    optional_header(&H::Subsystem, 3);
    // A full set of 16 directories matches sizeof(H) in SizeOfOptionalHeader; sections_at()
    // depends on that size to place the section table.
    optional_header(&H::NumberOfRvaAndSizes, 16);
  } else {
    using H = IMAGE_OPTIONAL_HEADER64;
    file_header(&IMAGE_FILE_HEADER::Machine, std::uint16_t{0x8664});
    file_header(&IMAGE_FILE_HEADER::SizeOfOptionalHeader, std::uint16_t{sizeof(H)});
    file_header(&IMAGE_FILE_HEADER::Characteristics, std::uint16_t{0x0022});
    optional_header(&H::Magic, pe::pe32plus_magic);
    optional_header(&H::ImageBase, 0x180000000ull);
    optional_header(&H::SectionAlignment, 0x1000);
    optional_header(&H::FileAlignment, 0x200);
    optional_header(&H::SizeOfHeaders, 0x400);
    optional_header(&H::Subsystem, 3);
    optional_header(&H::NumberOfRvaAndSizes, 16);
  }
}

// The result counts from the NT headers, not from the file start: 120 for PE32 and 136 for PE32+,
// because the wider optional header has larger fields before its directories.
std::uint32_t ImageBuilder::directories_at() const {
  return layout == Layout::pe32 ? offsetof(IMAGE_NT_HEADERS32, OptionalHeader.DataDirectory)
                                : offsetof(IMAGE_NT_HEADERS64, OptionalHeader.DataDirectory);
}

// Also relative to the NT headers. With nt at 0x80, a PE32 section table starts at file offset
// 0x80 + 248 = 0x178.
std::uint32_t ImageBuilder::sections_at() const {
  return layout == Layout::pe32 ? sizeof(IMAGE_NT_HEADERS32) : sizeof(IMAGE_NT_HEADERS64);
}

// Writes the low `width` bytes of the value, lowest first, on any host. The width may be at most
// 8, since a shift by 64 bits is undefined.
ImageBuilder& ImageBuilder::put_field(std::size_t offset, std::size_t width, std::uint64_t value) {
  for (std::size_t i = 0; i < width; ++i) put8(offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

// Lengthens with zeros and leaves a longer file alone, so the put functions may write in any order
// and gaps between them read as zero.
void ImageBuilder::grow(std::size_t length) {
  if (bytes.size() < length) bytes.resize(length, 0);
}

ImageBuilder& ImageBuilder::put8(std::size_t offset, std::uint8_t value) {
  grow(offset + 1);
  bytes[offset] = value;
  return *this;
}

ImageBuilder& ImageBuilder::put16(std::size_t offset, std::uint16_t value) {
  put8(offset, value & 0xFF);
  return put8(offset + 1, value >> 8);
}

ImageBuilder& ImageBuilder::put32(std::size_t offset, std::uint32_t value) {
  put16(offset, value & 0xFFFF);
  return put16(offset + 2, value >> 16);
}

// The growth comes first so that the copy stays inside the vector. Empty data still extends the
// file to `offset`.
ImageBuilder& ImageBuilder::put(std::size_t offset, const std::vector<std::uint8_t>& data) {
  grow(offset + data.size());
  std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return *this;
}

// Adds the terminating zero that C strings in PE tables need, so the text takes text.size() + 1
// bytes.
ImageBuilder& ImageBuilder::put_text(std::size_t offset, const std::string& text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return put(offset, data);
}

// Writes bare code units with neither a terminator nor a length before them; a caller whose
// structure needs one writes it separately. An empty text leaves the file as it is.
ImageBuilder& ImageBuilder::put_utf16(std::size_t offset, const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) put16(offset + 2 * i, text[i]);
  return *this;
}

// Fills in the directory entry and nothing else: the data at `rva` is written separately, and
// neither its presence nor `index` is checked against the 16 entries.
ImageBuilder& ImageBuilder::directory(int index, std::uint32_t rva, std::uint32_t size) {
  const std::uint32_t entry = directories_at() + sizeof(IMAGE_DATA_DIRECTORY) * index;
  nt32(entry + offsetof(IMAGE_DATA_DIRECTORY, VirtualAddress), rva);
  return nt32(entry + offsetof(IMAGE_DATA_DIRECTORY, Size), size);
}

// Lays the entries out one after another, each starting 8-byte aligned relative to `offset`, and
// returns the table's size with its padding. A body of 5 bytes gets the length 13 and occupies 16.
std::uint32_t ImageBuilder::certificate_table(std::size_t offset, const std::vector<Certificate>& entries) {
  std::size_t at = offset;
  for (const Certificate& c : entries) {
    // A nonzero c.length replaces the true length in the header alone; the next entry's place
    // still follows the real body, so a test can store a lying length.
    put32(at, c.length != 0 ? c.length : static_cast<std::uint32_t>(8 + c.body.size()));
    put16(at + 4, c.revision);
    put16(at + 6, c.type);
    put(at + 8, c.body);
    at += (8 + c.body.size() + 7) & ~std::size_t{7};
  }
  // The last entry's padding is part of the size given to the directory, so the file must reach
  // that far.
  grow(at);
  const std::uint32_t size = static_cast<std::uint32_t>(at - offset);
  // Directory 4 is the certificate table, the one directory whose address is a file offset instead
  // of an RVA.
  directory(4, static_cast<std::uint32_t>(offset), size);
  return size;
}

// Appends a section header and records the section for offset_of(). The header goes straight after
// the previous ones, so raw_pointer must lie past the whole table: with PE32 headers at 0x80, 16
// headers fit below 0x400 and a 17th would overlap data there.
int ImageBuilder::section(const std::string& name, std::uint32_t virtual_address, std::uint32_t raw_size,
                          std::uint32_t raw_pointer, std::uint32_t characteristics, std::uint32_t virtual_size) {
  const int index = static_cast<int>(sections_.size());
  const std::size_t header = nt + sections_at() + sizeof(IMAGE_SECTION_HEADER) * index;
  std::vector<std::uint8_t> name_bytes(8, 0);
  // Longer names are cut to the field's 8 bytes; a name of exactly 8 has no terminating zero.
  for (std::size_t i = 0; i < name.size() && i < 8; ++i) name_bytes[i] = static_cast<std::uint8_t>(name[i]);
  put(header + offsetof(IMAGE_SECTION_HEADER, Name), name_bytes);
  // A virtual size of 0 stands for "same as the raw size", so a header with a true zero has to be
  // patched afterwards.
  put32(header + offsetof(IMAGE_SECTION_HEADER, VirtualSize), virtual_size ? virtual_size : raw_size);
  put32(header + offsetof(IMAGE_SECTION_HEADER, VirtualAddress), virtual_address);
  put32(header + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData), raw_size);
  put32(header + offsetof(IMAGE_SECTION_HEADER, PointerToRawData), raw_pointer);
  put32(header + offsetof(IMAGE_SECTION_HEADER, Characteristics), characteristics);
  file_header(&IMAGE_FILE_HEADER::NumberOfSections, static_cast<std::uint16_t>(index + 1));
  sections_.push_back({virtual_address, raw_size, raw_pointer});
  // The raw data exists as zeros from here on, even if the caller writes none of it.
  grow(static_cast<std::size_t>(raw_pointer) + raw_size);
  return index;
}

// Translates an RVA to a file offset through the raw extent of the sections: RVA 0x1010 in a
// section at 0x1000 with raw data at 0x400 gives 0x410. Where sections overlap, the one added
// first wins. An RVA in a zero-filled tail beyond the raw data has no offset and throws.
std::size_t ImageBuilder::offset_of(std::uint32_t rva) const {
  for (const SectionInfo& s : sections_) {
    // The comparison comes before the subtraction because unsigned arithmetic would wrap for an
    // RVA below the section.
    if (s.virtual_address <= rva && rva - s.virtual_address < s.raw_size) {
      return s.raw_pointer + (rva - s.virtual_address);
    }
  }
  // SizeOfHeaders sits at the same place in both layouts.
  const std::size_t at = nt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader.SizeOfHeaders);
  // Read back from the image, so a changed SizeOfHeaders takes effect. Three bytes are enough for
  // header sizes below 16 MiB.
  const std::uint32_t headers = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16;
  if (rva < headers) return rva;
  throw std::out_of_range("no section holds RVA " + std::to_string(rva));
}

// Reads the field from the image instead of assuming the constructor's value, so addresses derived
// from it follow a base that was changed earlier.
std::uint64_t ImageBuilder::image_base() const {
  const std::size_t at = nt + (layout == Layout::pe32 ? offsetof(IMAGE_NT_HEADERS32, OptionalHeader.ImageBase)
                                                      : offsetof(IMAGE_NT_HEADERS64, OptionalHeader.ImageBase));
  std::uint64_t value = 0;
  const int width = layout == Layout::pe32 ? 4 : 8;
  // Goes from the highest byte down, which undoes the little-endian order of the stored field.
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

// Writes the Rich header at 0x80, masked with its checksum or with `key` when given, which allows
// a key that does not match. It takes 24 bytes plus 8 for each entry, so the NT headers must start
// behind it: two entries need e_lfanew of at least 0xA8. Bytes below 0x80 have to be final before
// the call, since the checksum covers them.
ImageBuilder& ImageBuilder::rich_header(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                                        std::optional<std::uint32_t> key) {
  constexpr std::uint32_t dans = 0x80;
  // Multiples of 32 are handled apart because the right shift would then be by 32 bits, which is
  // undefined. A count of 33 rotates by 1.
  auto rotate = [](std::uint32_t x, std::uint32_t n) { return n % 32 == 0 ? x : (x << n % 32) | (x >> (32 - n % 32)); };
  std::uint32_t checksum = dans;
  for (std::uint32_t i = 0; i < dans; ++i) {
    // The four bytes of e_lfanew are left out of the checksum, as the format has it.
    if (i < 0x3C || i >= 0x40) checksum += rotate(bytes[i], i);
  }
  for (const auto& [comp_id, count] : entries) checksum += rotate(comp_id, count);
  const std::uint32_t k = key.value_or(checksum);
  std::size_t at = dans;
  // The first word is "DanS"; the three zero words after it come out as plain copies of the key.
  for (const std::uint32_t word : {0x536E6144u, 0u, 0u, 0u}) {
    put32(at, word ^ k);
    at += 4;
  }
  for (const auto& [comp_id, count] : entries) {
    put32(at, comp_id ^ k);
    put32(at + 4, count ^ k);
    at += 8;
  }
  // The end marker and the key stay unmasked, since a reader finds the header by the marker and
  // takes the key from behind it.
  put32(at, 0x68636952);  // "Rich"
  return put32(at + 4, k);
}

// Writes the 28-byte entries as given and points the directory at them. The data they describe is
// not created here; codeview_rsds() can supply it and returns the size that belongs in
// size_of_data.
ImageBuilder& ImageBuilder::debug_directory(std::uint32_t rva, const std::vector<DebugEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DebugEntry& e = entries[i];
    rva_put(static_cast<std::uint32_t>(rva + 28 * i),
            le32({0, e.time_date_stamp, 0, e.type, e.size_of_data, e.address_of_raw_data, e.pointer_to_raw_data}));
  }
  return directory(pe::IMAGE_DIRECTORY_ENTRY_DEBUG, rva, static_cast<std::uint32_t>(28 * entries.size()));
}

// Signature, GUID, age and path follow each other at 0, 4, 20 and 24, so the GUID must have 16
// bytes. The result counts the path's zero: "a.pdb" gives 24 + 5 + 1 = 30.
std::uint32_t ImageBuilder::codeview_rsds(std::uint32_t rva, const std::vector<std::uint8_t>& guid, std::uint32_t age,
                                          const std::string& path) {
  rva32(rva, 0x53445352);  // "RSDS"
  rva_put(rva + 4, guid);
  rva32(rva + 20, age);
  rva_text(rva + 24, path);
  return static_cast<std::uint32_t>(24 + path.size() + 1);
}

// `callbacks` is a virtual address, as the TLS directory stores it, not an RVA. The entries are
// written as given with no zero added at the end, so the caller passes one or leaves zero bytes
// behind them. Other fields of the directory are not touched.
ImageBuilder& ImageBuilder::tls_directory(std::uint32_t rva, std::uint64_t callbacks,
                                          const std::vector<std::uint64_t>& entries) {
  const bool wide = layout == Layout::pe32plus;
  if (wide) {
    put64(offset_of(rva + 24), callbacks);
  } else {
    rva32(rva + 12, static_cast<std::uint32_t>(callbacks));
  }
  // Back to an RVA to find the table in the file: with the base 0x10000000, callbacks at
  // 0x10001100 lie at 0x1100. The image base must have its final value by now.
  const std::uint32_t table = static_cast<std::uint32_t>(callbacks - image_base());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (wide) {
      put64(offset_of(static_cast<std::uint32_t>(table + 8 * i)), entries[i]);
    } else {
      rva32(static_cast<std::uint32_t>(table + 4 * i), static_cast<std::uint32_t>(entries[i]));
    }
  }
  return directory(pe::IMAGE_DIRECTORY_ENTRY_TLS, rva, wide ? 40 : 24);
}

// `size` goes into the structure's own first field and `directory_size` into the data directory,
// so the two can differ. Each field is an offset, a width in bytes and a value; they are written
// in order, so a later one overwrites an earlier one at the same place.
ImageBuilder& ImageBuilder::load_config(
    std::uint32_t rva, std::uint32_t size, std::uint32_t directory_size,
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>>& fields) {
  rva32(rva, size);
  for (const auto& [offset, width, value] : fields) put_field(offset_of(rva + offset), width, value);
  return directory(pe::IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG, rva, directory_size);
}

// Builds minimal metadata with a single Module row and a CLR header that refers to it. Stream
// offsets count from the metadata root, so `md` is completed before it is placed at metadata_rva.
// The mvid must have 16 bytes, the size that its stream header states.
ImageBuilder& ImageBuilder::clr_header(std::uint32_t rva, std::uint32_t flags, std::uint32_t metadata_rva,
                                       const std::string& version, const std::string& module_name,
                                       const std::vector<std::uint8_t>& mvid) {
  // The metadata root: signature, 1.1, the version string padded to 4, two streams' worth of headers.
  std::vector<std::uint8_t> md = le32({0x424A5342});
  for (std::uint8_t b : le16({1, 1})) md.push_back(b);
  for (std::uint8_t b : le32({0})) md.push_back(b);
  // Rounds up to 4 with room for at least one zero: 10 characters give 12, and 12 give 16.
  const std::uint32_t length = static_cast<std::uint32_t>((version.size() + 4) & ~std::size_t{3});
  for (std::uint8_t b : le32({length})) md.push_back(b);
  std::vector<std::uint8_t> text(length, 0);
  std::copy(version.begin(), version.end(), text.begin());
  md.insert(md.end(), text.begin(), text.end());
  // Flags, then the number of stream headers that follow.
  for (std::uint8_t b : le16({0, 3})) md.push_back(b);
  // Three stream headers (#~ 12 bytes, #Strings 20, #GUID 16), then the streams.
  const std::uint32_t headers_end = static_cast<std::uint32_t>(md.size()) + 12 + 20 + 16;
  // #~: header (24 bytes), one row count (Valid = Module only), one Module row of 10 bytes.
  std::vector<std::uint8_t> tables = le32({0});
  // Version 2.0, heap sizes 0 and a reserved 1. Heap sizes of 0 make the heap indexes two bytes
  // wide, which is why the row below consists of 16-bit values.
  for (std::uint8_t b : {2, 0, 0, 1}) tables.push_back(b);
  for (std::uint8_t b : le32({1, 0, 0, 0, 1})) tables.push_back(b);  // Valid, Sorted, Rows[0]
  // Name is 1 because offset 0 of #Strings holds the empty string; Mvid is 1 because GUID indexes
  // count from 1, with 0 meaning none.
  for (std::uint8_t b : le16({0, 1, 1, 0, 0})) tables.push_back(b);  // Generation, Name, Mvid, EncId, EncBaseId
  while (tables.size() % 4) tables.push_back(0);
  std::vector<std::uint8_t> strings{0};
  strings.insert(strings.end(), module_name.begin(), module_name.end());
  strings.push_back(0);
  while (strings.size() % 4) strings.push_back(0);
  // These offsets are fixed before the stream headers are appended, so the sizes assumed in
  // headers_end must match what stream() writes. A 10-character version gives headers_end 80; the
  // tables take 38 bytes, padded to 40, so the strings start at 120.
  const std::uint32_t tables_at = headers_end;
  const std::uint32_t strings_at = tables_at + static_cast<std::uint32_t>(tables.size());
  const std::uint32_t guid_at = strings_at + static_cast<std::uint32_t>(strings.size());
  // Appends one stream header: offset, size, and the name with its zero, padded to 4 bytes.
  // "#Strings" needs 9 bytes and takes 12.
  auto stream = [&](std::uint32_t offset, std::uint32_t size, const std::string& name) {
    for (std::uint8_t b : le32({offset, size})) md.push_back(b);
    std::vector<std::uint8_t> n(name.begin(), name.end());
    n.push_back(0);
    while (n.size() % 4) n.push_back(0);
    md.insert(md.end(), n.begin(), n.end());
  };
  stream(tables_at, static_cast<std::uint32_t>(tables.size()), "#~");
  stream(strings_at, static_cast<std::uint32_t>(strings.size()), "#Strings");
  stream(guid_at, 16, "#GUID");
  md.insert(md.end(), tables.begin(), tables.end());
  md.insert(md.end(), strings.begin(), strings.end());
  md.insert(md.end(), mvid.begin(), mvid.end());
  rva_put(metadata_rva, md);
  // cb, runtime 2.5, MetaData, Flags, EntryPointToken.
  rva_put(rva, le32({72, 0x00050002, metadata_rva, static_cast<std::uint32_t>(md.size()), flags, 0x06000001}));
  return directory(pe::IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR, rva, 72);
}

// Unlike grow(), this can also cut the file short. The section records stay as they are, so a
// later write by RVA into the cut part lengthens the file again.
ImageBuilder& ImageBuilder::resize(std::size_t length) {
  bytes.resize(length, 0);
  return *this;
}

std::string ImageBuilder::write(const std::string& name) const { return write_scratch_file(name, bytes); }

// The directory size is the caller's and need not fit the descriptors written later. The section
// starts as zeros, so the place after the last descriptor already reads as the terminator until
// something is written there.
ImportImage::ImportImage(Layout layout_, std::uint32_t directory_size) : ImageBuilder(0x80, layout_) {
  section(".idata", idata_rva, idata_end - idata_rva, 0x400, 0xC0000040);
  directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, idata_rva, directory_size);
}

ImportImage& ImportImage::descriptor(int index, std::uint32_t original_first_thunk, std::uint32_t stamp,
                                     std::uint32_t chain, std::uint32_t name, std::uint32_t first_thunk) {
  rva_put(idata_rva + sizeof(IMAGE_IMPORT_DESCRIPTOR) * index,
          le32({original_first_thunk, stamp, chain, name, first_thunk}));
  return *this;
}

ImportImage& ImportImage::unbound_descriptor(std::uint32_t rva, std::uint32_t original_first_thunk,
                                             std::uint32_t name, std::uint32_t first_thunk) {
  rva_put(rva, le32({original_first_thunk, 0, 0, name, first_thunk}));
  return *this;
}

ImportImage& ImportImage::hint_name(std::uint32_t rva, std::uint16_t hint, const std::string& name) {
  rva16(rva, hint);
  rva_text(rva + 2, name);
  return *this;
}

// Entries are 4 or 8 bytes wide by layout, and no terminator is added: the caller passes a final 0
// or relies on zero bytes behind the table. In PE32 the upper half of an entry is dropped.
ImportImage& ImportImage::thunks(std::uint32_t rva, std::initializer_list<std::uint64_t> entries) {
  std::size_t at = offset_of(rva);
  for (const std::uint64_t entry : entries) {
    if (layout == Layout::pe32) {
      put32(at, static_cast<std::uint32_t>(entry));
      at += 4;
    } else {
      put64(at, entry);
      at += 8;
    }
  }
  return *this;
}

std::vector<std::uint8_t> le16(std::initializer_list<std::uint16_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint16_t v : values) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
  }
  return out;
}

// Little-endian bytes on any host, so a structure made of DWORDs can be listed field by field:
// le32({1, 0x0203}) gives 01 00 00 00 03 02 00 00.
std::vector<std::uint8_t> le32(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return out;
}

namespace {

// A section's bytes laid out one piece after another, with their RVAs.
struct SectionData {
  std::uint32_t rva;
  std::vector<std::uint8_t> bytes;
  std::uint32_t at() const { return rva + static_cast<std::uint32_t>(bytes.size()); }
  // Returns the RVA where the piece starts and pads behind it to 8 bytes. With a base RVA that is
  // a multiple of 8, each piece is thus aligned for 8-byte thunks.
  std::uint32_t add(const std::vector<std::uint8_t>& data) {
    const std::uint32_t where = at();
    bytes.insert(bytes.end(), data.begin(), data.end());
    while (bytes.size() % 8 != 0) bytes.push_back(0);
    return where;
  }
  std::uint32_t text(const std::string& text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return add(data);
  }
  // Patches a value into a piece added earlier, for fields whose targets are not placed until
  // later. The four bytes at `rva_at` must exist already.
  void put32(std::uint32_t rva_at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[rva_at - rva + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
};

// A name table of 4- or 8-byte entries, ending with a zero entry; `base` is
// added to the RVAs of the hint/name records (the virtual-address form).
std::uint32_t name_table(SectionData& data, const std::vector<std::string>& functions, bool wide,
                         std::uint64_t base) {
  std::vector<std::uint64_t> entries;
  for (const std::string& function : functions) {
    if (!function.empty() && function[0] == '#') {
      // "#34" means import by ordinal: the top bit of the entry is set, giving 0x80000022 in a
      // 4-byte table. `base` is not added here, as an ordinal is no address. std::stoul throws
      // when no number follows the '#'.
      entries.push_back((wide ? 0x8000000000000000ull : 0x80000000ull) | std::stoul(function.substr(1)));
    } else {
      std::vector<std::uint8_t> record{0, 0};
      record.insert(record.end(), function.begin(), function.end());
      record.push_back(0);
      // The two leading zeros of the record are its hint. Records go into the section before the
      // table does, so their RVAs are known and the table stays in one piece.
      entries.push_back(base + data.add(record));
    }
  }
  entries.push_back(0);
  std::vector<std::uint8_t> table;
  for (std::uint64_t entry : entries) {
    for (int i = 0; i < (wide ? 8 : 4); ++i) table.push_back(static_cast<std::uint8_t>(entry >> (8 * i)));
  }
  return data.add(table);
}

}  // namespace

// Places code, exports, imports and delay imports in one section, then an API set schema, if
// given, in a second. Tables are gathered before the section is added because its size is known
// only at the end. An RVA of 0 stands for a directory that the module lacks.
std::vector<std::uint8_t> ModuleImage::build() const {
  ImageBuilder image(0x80, layout);
  if (machine != 0) image.file_header(&IMAGE_FILE_HEADER::Machine, machine);
  const bool wide = layout == Layout::pe32plus;
  const std::uint64_t image_base = wide ? 0x180000000ull : 0x10000000ull;
  SectionData data{0x1000, {}};
  data.add(std::vector<std::uint8_t>(16, 0xC3));  // the code that exports point at

  // The export directory first, with its names and forwarders inside it.
  std::uint32_t export_rva = 0, export_size = 0;
  if (!exports.empty()) {
    // The directory is reserved as zeros and patched below, once the tables it points at have
    // RVAs.
    export_rva = data.add(std::vector<std::uint8_t>(40, 0));
    std::vector<std::uint32_t> addresses;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> names;
    for (std::size_t i = 0; i < exports.size(); ++i) {
      const Export& e = exports[i];
      // Forwarder texts have to lie between export_rva and its end: an address inside the export
      // directory's range is what marks a forwarder. The code at 0x1000 lies before that range. An
      // unused slot gets 0 even if it has a forwarder.
      addresses.push_back(e.unused ? 0 : e.forwarder.empty() ? 0x1000 : data.text(e.forwarder));
      // The slot index is kept beside the name, since sorting separates the names from the slot
      // order. An export without a name can be reached by its ordinal alone.
      if (!e.name.empty()) names.emplace_back(data.text(e.name), static_cast<std::uint16_t>(i));
    }
    // The name pointer table is sorted by name, as the loader's lookup expects.
    std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) {
      return exports[a.second].name < exports[b.second].name;
    });
    std::vector<std::uint8_t> address_table, name_pointers, name_ordinals;
    for (std::uint32_t a : addresses) {
      const auto b = le32({a});
      address_table.insert(address_table.end(), b.begin(), b.end());
    }
    // Both tables are filled in the same order, because entry n of one belongs to entry n of the
    // other. The ordinal table holds slot indexes without the base: with ordinal_base 5, slot 2 is
    // stored as 2 and has the ordinal 7.
    for (const auto& [rva, slot] : names) {
      const auto b = le32({rva});
      name_pointers.insert(name_pointers.end(), b.begin(), b.end());
      const auto o = le16({slot});
      name_ordinals.insert(name_ordinals.end(), o.begin(), o.end());
    }
    const std::uint32_t functions_rva = data.add(address_table);
    const std::uint32_t names_rva = names.empty() ? 0 : data.add(name_pointers);
    const std::uint32_t ordinals_rva = names.empty() ? 0 : data.add(name_ordinals);
    const std::uint32_t dll_name = data.text("module.dll");
    // Taken after the last export piece and before any import data, so the range covers the
    // forwarders and names but nothing foreign.
    export_size = data.at() - export_rva;
    data.put32(export_rva + 16, ordinal_base);
    data.put32(export_rva + 12, dll_name);
    data.put32(export_rva + 20, static_cast<std::uint32_t>(addresses.size()));
    data.put32(export_rva + 24, static_cast<std::uint32_t>(names.size()));
    data.put32(export_rva + 28, functions_rva);
    data.put32(export_rva + 32, names_rva);
    data.put32(export_rva + 36, ordinals_rva);
  }

  // Descriptors are collected aside because they must be contiguous, while the names and tables of
  // each module go into the section in between.
  std::vector<std::uint8_t> descriptors;
  for (const Import& import : imports) {
    const std::uint32_t name = data.text(import.module);
    const std::uint32_t table = name_table(data, import.functions, wide, 0);
    // Before binding, the address table has the same content as the lookup table; this call adds
    // its own hint/name records too.
    const std::uint32_t addresses = name_table(data, import.functions, wide, 0);
    const auto d = le32({table, 0, 0, name, addresses});
    descriptors.insert(descriptors.end(), d.begin(), d.end());
  }
  std::uint32_t import_rva = 0;
  if (!imports.empty()) {
    // The zero descriptor ends the list and counts in the directory size: two modules give 60
    // bytes.
    descriptors.resize(descriptors.size() + sizeof(IMAGE_IMPORT_DESCRIPTOR), 0);
    import_rva = data.add(descriptors);
  }

  std::vector<std::uint8_t> delay;
  // The old form of the delay-load descriptor holds virtual addresses and has attribute 0; the
  // newer one holds RVAs and has attribute 1. In PE32, a name at RVA 0x1200 is stored as
  // 0x10001200 in the old form. `image_base` must equal the value that the constructor puts in the
  // header.
  const std::uint64_t va = delay_va_form ? image_base : 0;
  for (const Import& import : delay_imports) {
    const std::uint32_t name = data.text(import.module);
    const std::uint32_t table = name_table(data, import.functions, wide, va);
    const std::uint32_t addresses = name_table(data, import.functions, wide, 0);
    // A zeroed slot for the module handle, large enough for either layout.
    const std::uint32_t handle = data.add(std::vector<std::uint8_t>(8, 0));
    const auto d = le32({delay_va_form ? 0u : 1u, static_cast<std::uint32_t>(va + name),
                         static_cast<std::uint32_t>(va + handle), static_cast<std::uint32_t>(va + addresses),
                         static_cast<std::uint32_t>(va + table), 0, 0, 0});
    delay.insert(delay.end(), d.begin(), d.end());
  }
  std::uint32_t delay_rva = 0;
  if (!delay_imports.empty()) {
    delay.resize(delay.size() + sizeof(IMAGE_DELAYLOAD_DESCRIPTOR), 0);
    delay_rva = data.add(delay);
  }

  // The raw size is rounded up to the file alignment while the virtual size stays exact: 0x345
  // bytes of data occupy 0x400 in the file.
  const std::uint32_t raw_size = (static_cast<std::uint32_t>(data.bytes.size()) + 0x1FF) & ~0x1FFu;
  image.section(".rdata", 0x1000, raw_size, 0x400, 0x40000040, static_cast<std::uint32_t>(data.bytes.size()));
  image.put(0x400, data.bytes);
  // The next free address at section alignment: raw_size 0x1200 gives 0x3000. It places the API
  // set section and ends up as SizeOfImage.
  std::uint32_t end = 0x1000 + ((raw_size + 0xFFF) & ~0xFFFu);
  if (!apiset.empty()) {
    const std::uint32_t apiset_size = (static_cast<std::uint32_t>(apiset.size()) + 0x1FF) & ~0x1FFu;
    // Its raw data follows directly on that of .rdata, whose rounded size keeps the file
    // alignment. The schema's offsets count from its own start, so it needs no adjusting here.
    image.section(".apiset", end, apiset_size, 0x400 + raw_size, 0x40000040,
                  static_cast<std::uint32_t>(apiset.size()));
    image.put(0x400 + raw_size, apiset);
    end += (apiset_size + 0xFFF) & ~0xFFFu;
  }
  if (wide) {
    image.optional_header(&IMAGE_OPTIONAL_HEADER64::SizeOfImage, end);
  } else {
    image.optional_header(&IMAGE_OPTIONAL_HEADER32::SizeOfImage, end);
  }
  if (export_rva != 0) image.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, export_rva, export_size);
  if (import_rva != 0) {
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, import_rva,
                    static_cast<std::uint32_t>(descriptors.size()));
  }
  if (delay_rva != 0) {
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, delay_rva, static_cast<std::uint32_t>(delay.size()));
  }
  return image.bytes;
}

// Makes a version 6 schema from pairs of contract and host, one value each, in the order given.
// Offsets count from the schema's start and lengths are in bytes. Two contracts put the values at
// 76 and the names at 116. The hash fields stay zero, as there is no hash table.
std::vector<std::uint8_t> apiset_schema(const std::vector<std::pair<std::string, std::string>>& contracts) {
  // The namespace header (28 bytes), the entries (24 bytes each), the values
  // (20 bytes each), then the names in UTF-16LE.
  const std::uint32_t count = static_cast<std::uint32_t>(contracts.size());
  const std::uint32_t entries = 28, values = entries + 24 * count;
  std::uint32_t names = values + 20 * count;
  std::vector<std::uint8_t> schema(names, 0);
  // Indexes the vector anew at each write, so it stays valid when utf16() makes the vector
  // reallocate.
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) schema[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // Appends the text without a terminator, as the length is stored separately, and returns its
  // offset. Each character becomes one unit with a zero high byte, which fits ASCII names.
  const auto utf16 = [&](const std::string& text) {
    const std::uint32_t at = static_cast<std::uint32_t>(schema.size());
    for (char c : text) {
      schema.push_back(static_cast<std::uint8_t>(c));
      schema.push_back(0);
    }
    return at;
  };
  put32(0, 6);
  put32(12, count);
  put32(16, entries);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto& [contract, host] = contracts[i];
    const std::uint32_t name = utf16(contract);
    const std::uint32_t host_name = utf16(host);
    const std::size_t entry = entries + 24 * i, value = values + 20 * i;
    put32(entry + 4, name);
    put32(entry + 8, static_cast<std::uint32_t>(2 * contract.size()));
    // The hashed length leaves out the last hyphen and what follows it:
    // "api-ms-win-core-file-l1-2-0" has 54 bytes, of which 50 count. A contract therefore needs a
    // hyphen in its name.
    put32(entry + 12, static_cast<std::uint32_t>(2 * contract.rfind('-')));
    put32(entry + 16, static_cast<std::uint32_t>(value));
    put32(entry + 20, 1);
    put32(value + 12, host_name);
    put32(value + 16, static_cast<std::uint32_t>(2 * host.size()));
  }
  // Written last because the names appended in the loop are part of the total size.
  put32(4, static_cast<std::uint32_t>(schema.size()));
  return schema;
}
