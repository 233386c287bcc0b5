// SPDX-License-Identifier: MIT
// Writes crafted PE32 and PE32+ images for the tests.
//
// An ImageBuilder starts as a minimal, valid image: a DOS header whose
// e_lfanew points at the NT headers, the signature, a file header for the
// i386 (PE32) or the x86-64 (PE32+), an optional header of that layout with
// 16 empty data directories, and no sections. Every field can then be set by
// its name (the structures of pe_format.h), sections appended, and bytes
// placed at file offsets or at RVAs (through the sections added so far). The
// file grows as bytes are placed beyond its end.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pe_format.h"

enum class Layout { pe32, pe32plus };

class ImageBuilder {
 public:
  explicit ImageBuilder(std::uint32_t e_lfanew = 0x80, Layout layout = Layout::pe32);

  std::vector<std::uint8_t> bytes;
  std::uint32_t nt;  // file offset of the NT headers
  Layout layout;
  // Offsets from the NT headers of the data directories and the section table.
  std::uint32_t directories_at() const;
  std::uint32_t sections_at() const;

  // Raw bytes at file offsets.
  ImageBuilder& put8(std::size_t offset, std::uint8_t value);
  ImageBuilder& put16(std::size_t offset, std::uint16_t value);
  ImageBuilder& put32(std::size_t offset, std::uint32_t value);
  ImageBuilder& put(std::size_t offset, const std::vector<std::uint8_t>& data);
  ImageBuilder& put_text(std::size_t offset, const std::string& text);  // with its zero byte
  // UTF-16LE code units (no terminator is added).
  ImageBuilder& put_utf16(std::size_t offset, const std::u16string& text);

  // Bytes of the NT headers, by offset from their start.
  ImageBuilder& nt16(std::uint32_t offset, std::uint16_t value) { return put16(nt + offset, value); }
  ImageBuilder& nt32(std::uint32_t offset, std::uint32_t value) { return put32(nt + offset, value); }
  ImageBuilder& put64(std::size_t offset, std::uint64_t value) {
    put32(offset, static_cast<std::uint32_t>(value));
    return put32(offset + 4, static_cast<std::uint32_t>(value >> 32));
  }
  // Fields of the file header and of the optional header, by name: for
  // instance optional_header(&IMAGE_OPTIONAL_HEADER32::Subsystem, 2). The
  // PE32+ fields are those of IMAGE_OPTIONAL_HEADER64.
  template <class T>
  ImageBuilder& file_header(T IMAGE_FILE_HEADER::*field, std::type_identity_t<T> value) {
    return put_field(nt + offsetof(IMAGE_NT_HEADERS32, FileHeader) + pe::field_offset(field), sizeof(T), value);
  }
  template <class S, class T>
  ImageBuilder& optional_header(T S::*field, std::uint64_t value) {
    static_assert(std::is_same_v<S, IMAGE_OPTIONAL_HEADER32> || std::is_same_v<S, IMAGE_OPTIONAL_HEADER64>);
    return put_field(nt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + pe::field_offset(field), sizeof(T), value);
  }
  ImageBuilder& directory(int index, std::uint32_t rva, std::uint32_t size);

  // Appends a section header (NumberOfSections grows by one) and makes the file
  // at least raw_pointer + raw_size bytes long. Returns the section's index.
  int section(const std::string& name, std::uint32_t virtual_address, std::uint32_t raw_size,
              std::uint32_t raw_pointer, std::uint32_t characteristics = 0x60000020,
              std::uint32_t virtual_size = 0);

  // The file offset of an RVA, through the first section whose raw data holds
  // it, or through the headers below SizeOfHeaders. Throws when none does.
  std::size_t offset_of(std::uint32_t rva) const;
  ImageBuilder& rva16(std::uint32_t rva, std::uint16_t value) { return put16(offset_of(rva), value); }
  ImageBuilder& rva32(std::uint32_t rva, std::uint32_t value) { return put32(offset_of(rva), value); }
  ImageBuilder& rva_put(std::uint32_t rva, const std::vector<std::uint8_t>& data) {
    return put(offset_of(rva), data);
  }
  ImageBuilder& rva_text(std::uint32_t rva, const std::string& text) { return put_text(offset_of(rva), text); }

  // The structures of the analyst's fields. Each writes its bytes at an RVA
  // (through the sections added so far) and sets its data directory.
  //
  // A Rich header at 0x80 (e_lfanew must leave room after it) with the
  // entries {comp.id, count}, its key the checksum over the bytes before it,
  // or `key` when that is given (a checksum that does not hold).
  ImageBuilder& rich_header(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                            std::optional<std::uint32_t> key = std::nullopt);
  // A debug directory entry (28 bytes) at rva + 28 * index.
  struct DebugEntry {
    std::uint32_t type, size_of_data, address_of_raw_data, pointer_to_raw_data, time_date_stamp = 0;
  };
  ImageBuilder& debug_directory(std::uint32_t rva, const std::vector<DebugEntry>& entries);
  // A CodeView RSDS record at rva; returns its size.
  std::uint32_t codeview_rsds(std::uint32_t rva, const std::vector<std::uint8_t>& guid, std::uint32_t age,
                              const std::string& path);
  // A TLS directory of the layout at rva, AddressOfCallBacks = `callbacks`
  // (a VA), and the pointer-sized entries there (at callbacks - ImageBase)
  // when `entries` is not empty.
  ImageBuilder& tls_directory(std::uint32_t rva, std::uint64_t callbacks, const std::vector<std::uint64_t>& entries);
  // A load config of `size` bytes (its first dword) at rva, with fields at
  // offsets of the layout; the data directory's Size is `directory_size`.
  ImageBuilder& load_config(std::uint32_t rva, std::uint32_t size, std::uint32_t directory_size,
                            const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>>& fields);
  // A COR20 header at rva whose metadata root (at metadata_rva) has the
  // version string, the streams #~ (with a Module row), #Strings (holding
  // module_name) and #GUID (holding mvid).
  ImageBuilder& clr_header(std::uint32_t rva, std::uint32_t flags, std::uint32_t metadata_rva,
                           const std::string& version, const std::string& module_name,
                           const std::vector<std::uint8_t>& mvid);
  std::uint64_t image_base() const;

  // A certificate table at a file offset: the WIN_CERTIFICATE entries one
  // after another, each padded to 8 bytes, and directory 4 (which holds a
  // file offset) pointing at them. Returns the table's size.
  struct Certificate {
    std::vector<std::uint8_t> body;  // bCertificate
    std::uint16_t revision = 0x0200;
    std::uint16_t type = 2;          // WIN_CERT_TYPE_PKCS_SIGNED_DATA
    std::uint32_t length = 0;        // dwLength; 0 for 8 + the body's size
  };
  std::uint32_t certificate_table(std::size_t offset, const std::vector<Certificate>& entries);
  // Sets the file's length, cutting or padding with zeros.
  ImageBuilder& resize(std::size_t length);

  // Writes the image into a fresh scratch directory; returns its path.
  std::string write(const std::string& name = "image.dll") const;

 private:
  struct SectionInfo {
    std::uint32_t virtual_address, raw_size, raw_pointer;
  };
  std::vector<SectionInfo> sections_;
  void grow(std::size_t length);
  ImageBuilder& put_field(std::size_t offset, std::size_t width, std::uint64_t value);
};

// An image whose section ".idata" maps RVA 0x1000 to file offsets 0x400 to
// 0x800, the end of the file, with the import directory at its start.
struct ImportImage : ImageBuilder {
  static constexpr std::uint32_t idata_rva = 0x1000;
  static constexpr std::uint32_t idata_end = 0x1400;  // the RVA of the file's end

  explicit ImportImage(Layout layout = Layout::pe32, std::uint32_t directory_size = 0x28);
  // The descriptor with the given index in the directory.
  ImportImage& descriptor(int index, std::uint32_t original_first_thunk, std::uint32_t stamp, std::uint32_t chain,
                          std::uint32_t name, std::uint32_t first_thunk);
  // An unbound descriptor (TimeDateStamp and ForwarderChain 0) at an RVA.
  ImportImage& unbound_descriptor(std::uint32_t rva, std::uint32_t original_first_thunk, std::uint32_t name,
                                  std::uint32_t first_thunk);
  // An IMAGE_IMPORT_BY_NAME record.
  ImportImage& hint_name(std::uint32_t rva, std::uint16_t hint, const std::string& name);
  // Name or address table entries of the layout's width (4 or 8 bytes).
  ImportImage& thunks(std::uint32_t rva, std::initializer_list<std::uint64_t> entries);
};

// Little-endian byte lists, for building tables in place.
std::vector<std::uint8_t> le16(std::initializer_list<std::uint16_t> values);
std::vector<std::uint8_t> le32(std::initializer_list<std::uint32_t> values);

// A module for the closure of dllneeds -R: a PE32+ (or PE32) image whose one
// section ".rdata" at RVA 0x1000 holds its import table, its delay-load
// table and its export table, as given. A function "#N" is imported by
// ordinal N. An export's slot is its place in the list plus `ordinal_base`;
// an export with a forwarder ("MODULE.Name" or "MODULE.#N") gets its text
// inside the export directory, one whose name is empty has no name, and one
// marked unused has the address 0.
struct ModuleImage {
  struct Import {
    std::string module;
    std::vector<std::string> functions;
  };
  struct Export {
    std::string name;
    std::string forwarder;
    bool unused = false;
  };
  Layout layout = Layout::pe32plus;
  std::uint16_t machine = 0;  // 0: the layout's usual machine
  std::vector<Import> imports;
  std::vector<Import> delay_imports;
  bool delay_va_form = false;  // delay-load descriptors with virtual addresses (Attributes 0)
  std::vector<Export> exports;
  std::uint32_t ordinal_base = 1;
  // The raw bytes of an ".apiset" section of its own, when not empty.
  std::vector<std::uint8_t> apiset;

  std::vector<std::uint8_t> build() const;
};

// An API set schema of version 6: each contract (its name without ".dll")
// with its default host.
std::vector<std::uint8_t> apiset_schema(const std::vector<std::pair<std::string, std::string>>& contracts);
