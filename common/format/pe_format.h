// SPDX-License-Identifier: MIT
// The structures of the PE/COFF format that the reports read, named and laid
// out as the format names them.
//
// These types describe where each field sits and how wide it is; the image's
// bytes are never viewed as one of them. A field is read with the checked
// accessors of image_view.h, which take its offset and width from the member
// (read_field(p, &IMAGE_FILE_HEADER::NumberOfSections, value)), or, for a
// record already probed whole, with load_field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pe {

inline constexpr std::uint16_t mz_magic = 0x5A4D;       // "MZ"
inline constexpr std::uint32_t pe_signature = 0x4550;   // "PE\0\0"
inline constexpr std::uint16_t pe32_magic = 0x10B;      // IMAGE_NT_OPTIONAL_HDR32_MAGIC
inline constexpr std::uint16_t pe32plus_magic = 0x20B;  // IMAGE_NT_OPTIONAL_HDR64_MAGIC
inline constexpr int directory_count = 16;              // IMAGE_NUMBEROF_DIRECTORY_ENTRIES

// The data directories by index.
enum DirectoryIndex : int {
  IMAGE_DIRECTORY_ENTRY_EXPORT = 0,
  IMAGE_DIRECTORY_ENTRY_IMPORT = 1,
  IMAGE_DIRECTORY_ENTRY_RESOURCE = 2,
  IMAGE_DIRECTORY_ENTRY_EXCEPTION = 3,
  IMAGE_DIRECTORY_ENTRY_SECURITY = 4,
  IMAGE_DIRECTORY_ENTRY_BASERELOC = 5,
  IMAGE_DIRECTORY_ENTRY_DEBUG = 6,
  IMAGE_DIRECTORY_ENTRY_COPYRIGHT = 7,  // the description string
  IMAGE_DIRECTORY_ENTRY_GLOBALPTR = 8,
  IMAGE_DIRECTORY_ENTRY_TLS = 9,
  IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG = 10,
  IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT = 11,
  IMAGE_DIRECTORY_ENTRY_IAT = 12,
  IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13,
  IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR = 14,
};

// IMAGE_FILE_HEADER Characteristics.
enum FileCharacteristics : std::uint16_t {
  IMAGE_FILE_RELOCS_STRIPPED = 0x0001,
  IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002,
  IMAGE_FILE_LINE_NUMS_STRIPPED = 0x0004,
  IMAGE_FILE_LOCAL_SYMS_STRIPPED = 0x0008,
  IMAGE_FILE_AGGRESIVE_WS_TRIM = 0x0010,
  IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020,
  IMAGE_FILE_BYTES_REVERSED_LO = 0x0080,
  IMAGE_FILE_32BIT_MACHINE = 0x0100,
  IMAGE_FILE_DEBUG_STRIPPED = 0x0200,
  IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP = 0x0400,
  IMAGE_FILE_NET_RUN_FROM_SWAP = 0x0800,
  IMAGE_FILE_SYSTEM = 0x1000,
  IMAGE_FILE_DLL = 0x2000,
  IMAGE_FILE_UP_SYSTEM_ONLY = 0x4000,
  IMAGE_FILE_BYTES_REVERSED_HI = 0x8000,
};

// The low byte of DllCharacteristics: the library notification flags of
// early images.
enum LibraryFlags : std::uint16_t {
  IMAGE_LIBRARY_PROCESS_INIT = 0x0001,
  IMAGE_LIBRARY_PROCESS_TERM = 0x0002,
  IMAGE_LIBRARY_THREAD_INIT = 0x0004,
  IMAGE_LIBRARY_THREAD_TERM = 0x0008,
};

// IMAGE_SECTION_HEADER Characteristics.
enum SectionCharacteristics : std::uint32_t {
  IMAGE_SCN_CNT_CODE = 0x00000020,
  IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040,
  IMAGE_SCN_CNT_UNINITIALIZED_DATA = 0x00000080,
  IMAGE_SCN_LNK_INFO = 0x00000200,
  IMAGE_SCN_LNK_REMOVE = 0x00000800,
  IMAGE_SCN_LNK_COMDAT = 0x00001000,
  IMAGE_SCN_MEM_FARDATA = 0x00008000,
  IMAGE_SCN_MEM_PURGEABLE = 0x00020000,
  IMAGE_SCN_MEM_16BIT = 0x00020000,  // the same bit as IMAGE_SCN_MEM_PURGEABLE
  IMAGE_SCN_MEM_LOCKED = 0x00040000,
  IMAGE_SCN_MEM_PRELOAD = 0x00080000,
  IMAGE_SCN_ALIGN_MASK = 0x00F00000,
  IMAGE_SCN_LNK_NRELOC_OVFL = 0x01000000,
  IMAGE_SCN_MEM_DISCARDABLE = 0x02000000,
  IMAGE_SCN_MEM_NOT_CACHED = 0x04000000,
  IMAGE_SCN_MEM_NOT_PAGED = 0x08000000,
  IMAGE_SCN_MEM_SHARED = 0x10000000,
  IMAGE_SCN_MEM_EXECUTE = 0x20000000,
  IMAGE_SCN_MEM_READ = 0x40000000,
  IMAGE_SCN_MEM_WRITE = 0x80000000,
};

}  // namespace pe

struct IMAGE_DOS_HEADER {
  std::uint16_t e_magic, e_cblp, e_cp, e_crlc, e_cparhdr, e_minalloc, e_maxalloc, e_ss, e_sp, e_csum, e_ip,
      e_cs, e_lfarlc, e_ovno;
  std::uint16_t e_res[4];
  std::uint16_t e_oemid, e_oeminfo;
  std::uint16_t e_res2[10];
  std::uint32_t e_lfanew;
};
static_assert(sizeof(IMAGE_DOS_HEADER) == 64 && offsetof(IMAGE_DOS_HEADER, e_lfanew) == 60);

struct IMAGE_FILE_HEADER {
  std::uint16_t Machine;
  std::uint16_t NumberOfSections;
  std::uint32_t TimeDateStamp;
  std::uint32_t PointerToSymbolTable;
  std::uint32_t NumberOfSymbols;
  std::uint16_t SizeOfOptionalHeader;
  std::uint16_t Characteristics;
};
static_assert(sizeof(IMAGE_FILE_HEADER) == 20);

struct IMAGE_DATA_DIRECTORY {
  std::uint32_t VirtualAddress;
  std::uint32_t Size;
};
static_assert(sizeof(IMAGE_DATA_DIRECTORY) == 8);

struct IMAGE_OPTIONAL_HEADER32 {
  std::uint16_t Magic;
  std::uint8_t MajorLinkerVersion;
  std::uint8_t MinorLinkerVersion;
  std::uint32_t SizeOfCode;
  std::uint32_t SizeOfInitializedData;
  std::uint32_t SizeOfUninitializedData;
  std::uint32_t AddressOfEntryPoint;
  std::uint32_t BaseOfCode;
  std::uint32_t BaseOfData;
  std::uint32_t ImageBase;
  std::uint32_t SectionAlignment;
  std::uint32_t FileAlignment;
  std::uint16_t MajorOperatingSystemVersion;
  std::uint16_t MinorOperatingSystemVersion;
  std::uint16_t MajorImageVersion;
  std::uint16_t MinorImageVersion;
  std::uint16_t MajorSubsystemVersion;
  std::uint16_t MinorSubsystemVersion;
  std::uint32_t Win32VersionValue;
  std::uint32_t SizeOfImage;
  std::uint32_t SizeOfHeaders;
  std::uint32_t CheckSum;
  std::uint16_t Subsystem;
  std::uint16_t DllCharacteristics;
  std::uint32_t SizeOfStackReserve;
  std::uint32_t SizeOfStackCommit;
  std::uint32_t SizeOfHeapReserve;
  std::uint32_t SizeOfHeapCommit;
  std::uint32_t LoaderFlags;
  std::uint32_t NumberOfRvaAndSizes;
  IMAGE_DATA_DIRECTORY DataDirectory[pe::directory_count];
};
static_assert(sizeof(IMAGE_OPTIONAL_HEADER32) == 224 && offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) == 96);

struct IMAGE_OPTIONAL_HEADER64 {
  std::uint16_t Magic;
  std::uint8_t MajorLinkerVersion;
  std::uint8_t MinorLinkerVersion;
  std::uint32_t SizeOfCode;
  std::uint32_t SizeOfInitializedData;
  std::uint32_t SizeOfUninitializedData;
  std::uint32_t AddressOfEntryPoint;
  std::uint32_t BaseOfCode;
  std::uint64_t ImageBase;
  std::uint32_t SectionAlignment;
  std::uint32_t FileAlignment;
  std::uint16_t MajorOperatingSystemVersion;
  std::uint16_t MinorOperatingSystemVersion;
  std::uint16_t MajorImageVersion;
  std::uint16_t MinorImageVersion;
  std::uint16_t MajorSubsystemVersion;
  std::uint16_t MinorSubsystemVersion;
  std::uint32_t Win32VersionValue;
  std::uint32_t SizeOfImage;
  std::uint32_t SizeOfHeaders;
  std::uint32_t CheckSum;
  std::uint16_t Subsystem;
  std::uint16_t DllCharacteristics;
  std::uint64_t SizeOfStackReserve;
  std::uint64_t SizeOfStackCommit;
  std::uint64_t SizeOfHeapReserve;
  std::uint64_t SizeOfHeapCommit;
  std::uint32_t LoaderFlags;
  std::uint32_t NumberOfRvaAndSizes;
  IMAGE_DATA_DIRECTORY DataDirectory[pe::directory_count];
};
static_assert(sizeof(IMAGE_OPTIONAL_HEADER64) == 240 && offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) == 112);

// The NT headers: the signature, the file header and the optional header,
// directly followed by the section table.
struct IMAGE_NT_HEADERS32 {
  std::uint32_t Signature;
  IMAGE_FILE_HEADER FileHeader;
  IMAGE_OPTIONAL_HEADER32 OptionalHeader;
};
static_assert(sizeof(IMAGE_NT_HEADERS32) == 248);

struct IMAGE_NT_HEADERS64 {
  std::uint32_t Signature;
  IMAGE_FILE_HEADER FileHeader;
  IMAGE_OPTIONAL_HEADER64 OptionalHeader;
};
static_assert(sizeof(IMAGE_NT_HEADERS64) == 264);

struct IMAGE_SECTION_HEADER {
  std::uint8_t Name[8];
  std::uint32_t VirtualSize;  // Misc.VirtualSize
  std::uint32_t VirtualAddress;
  std::uint32_t SizeOfRawData;
  std::uint32_t PointerToRawData;
  std::uint32_t PointerToRelocations;
  std::uint32_t PointerToLinenumbers;
  std::uint16_t NumberOfRelocations;
  std::uint16_t NumberOfLinenumbers;
  std::uint32_t Characteristics;
};
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40);

struct IMAGE_EXPORT_DIRECTORY {
  std::uint32_t Characteristics;
  std::uint32_t TimeDateStamp;
  std::uint16_t MajorVersion;
  std::uint16_t MinorVersion;
  std::uint32_t Name;
  std::uint32_t Base;
  std::uint32_t NumberOfFunctions;
  std::uint32_t NumberOfNames;
  std::uint32_t AddressOfFunctions;
  std::uint32_t AddressOfNames;
  std::uint32_t AddressOfNameOrdinals;
};
static_assert(sizeof(IMAGE_EXPORT_DIRECTORY) == 40);

struct IMAGE_IMPORT_DESCRIPTOR {
  std::uint32_t OriginalFirstThunk;  // the name table
  std::uint32_t TimeDateStamp;
  std::uint32_t ForwarderChain;
  std::uint32_t Name;
  std::uint32_t FirstThunk;  // the address table
};
static_assert(sizeof(IMAGE_IMPORT_DESCRIPTOR) == 20);

// The delay-load import table (directory 13): one descriptor a module, up to
// one whose DllNameRVA is 0. Bit 0 of Attributes (dlattrRva) marks fields
// that hold RVAs; without it they hold virtual addresses.
struct IMAGE_DELAYLOAD_DESCRIPTOR {
  std::uint32_t Attributes;
  std::uint32_t DllNameRVA;
  std::uint32_t ModuleHandleRVA;
  std::uint32_t ImportAddressTableRVA;
  std::uint32_t ImportNameTableRVA;
  std::uint32_t BoundImportAddressTableRVA;
  std::uint32_t UnloadInformationTableRVA;
  std::uint32_t TimeDateStamp;
};
static_assert(sizeof(IMAGE_DELAYLOAD_DESCRIPTOR) == 32);

// IMAGE_IMPORT_BY_NAME: the hint, then the zero-terminated name.
struct IMAGE_IMPORT_BY_NAME {
  std::uint16_t Hint;
  // char Name[]: follows the hint
};
static_assert(sizeof(IMAGE_IMPORT_BY_NAME) == 2);

struct IMAGE_BOUND_IMPORT_DESCRIPTOR {
  std::uint32_t TimeDateStamp;
  std::uint16_t OffsetModuleName;
  std::uint16_t NumberOfModuleForwarderRefs;
};
static_assert(sizeof(IMAGE_BOUND_IMPORT_DESCRIPTOR) == 8);

struct IMAGE_BOUND_FORWARDER_REF {
  std::uint32_t TimeDateStamp;
  std::uint16_t OffsetModuleName;
  std::uint16_t Reserved;
};
static_assert(sizeof(IMAGE_BOUND_FORWARDER_REF) == 8);

struct IMAGE_BASE_RELOCATION {
  std::uint32_t VirtualAddress;
  std::uint32_t SizeOfBlock;
  // std::uint16_t TypeOffset[]: follows the header
};
static_assert(sizeof(IMAGE_BASE_RELOCATION) == 8);

struct IMAGE_RESOURCE_DIRECTORY {
  std::uint32_t Characteristics;
  std::uint32_t TimeDateStamp;
  std::uint16_t MajorVersion;
  std::uint16_t MinorVersion;
  std::uint16_t NumberOfNamedEntries;
  std::uint16_t NumberOfIdEntries;
};
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY) == 16);

struct IMAGE_RESOURCE_DIRECTORY_ENTRY {
  std::uint32_t Name;          // bit 31: offset of a name string; else the id
  std::uint32_t OffsetToData;  // bit 31: offset of a subdirectory; else of a data entry
};
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY) == 8);

struct IMAGE_RESOURCE_DATA_ENTRY {
  std::uint32_t OffsetToData;
  std::uint32_t Size;
  std::uint32_t CodePage;
  std::uint32_t Reserved;
};
static_assert(sizeof(IMAGE_RESOURCE_DATA_ENTRY) == 16);

struct VS_FIXEDFILEINFO {
  std::uint32_t dwSignature;
  std::uint32_t dwStrucVersion;
  std::uint32_t dwFileVersionMS;
  std::uint32_t dwFileVersionLS;
  std::uint32_t dwProductVersionMS;
  std::uint32_t dwProductVersionLS;
  std::uint32_t dwFileFlagsMask;
  std::uint32_t dwFileFlags;
  std::uint32_t dwFileOS;
  std::uint32_t dwFileType;
  std::uint32_t dwFileSubtype;
  std::uint32_t dwFileDateMS;
  std::uint32_t dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

namespace pe {

// The distance of a member from the start of its structure, taken on a value
// of our own (the image's bytes are never viewed as the structure). The
// compiler folds it to a constant.
template <class S, class T>
inline std::size_t field_offset(T S::*member) {
  static const S probe{};
  return static_cast<std::size_t>(reinterpret_cast<const char*>(&(probe.*member)) -
                                  reinterpret_cast<const char*>(&probe));
}

}  // namespace pe
