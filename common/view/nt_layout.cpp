// SPDX-License-Identifier: MIT
#include "nt_layout.h"

#include <utility>

#include "bytes.h"

namespace {

// Builds two constant tables, one for PE32 and one for PE32+, of the offset and width of optional
// header fields, so that a caller picks a table once and reads either format through load_nt.
// Offsets count from the start of the NT headers: Magic lies at 4 + 20 = 24 in both, which lets
// probe_nt_headers read it through the PE32 table before the format is known.
#define OPTIONAL_FIELD(H, f) \
  NtField { offsetof(H, OptionalHeader.f), sizeof(std::declval<H&>().OptionalHeader.f) }

// The entries initialize NtLayout by position, so their order must match its members. An NtField
// in braces passed as base_of_data needs parentheses, or its comma would split the macro argument.
#define OPTIONAL_FIELDS(H, base_of_data)                                                                 \
  OPTIONAL_FIELD(H, Magic), OPTIONAL_FIELD(H, MajorLinkerVersion), OPTIONAL_FIELD(H, MinorLinkerVersion), \
      OPTIONAL_FIELD(H, SizeOfCode), OPTIONAL_FIELD(H, SizeOfInitializedData),                           \
      OPTIONAL_FIELD(H, SizeOfUninitializedData), OPTIONAL_FIELD(H, AddressOfEntryPoint),                \
      OPTIONAL_FIELD(H, BaseOfCode), base_of_data, OPTIONAL_FIELD(H, ImageBase),                         \
      OPTIONAL_FIELD(H, SectionAlignment), OPTIONAL_FIELD(H, FileAlignment),                             \
      OPTIONAL_FIELD(H, MajorOperatingSystemVersion), OPTIONAL_FIELD(H, MinorOperatingSystemVersion),    \
      OPTIONAL_FIELD(H, MajorImageVersion), OPTIONAL_FIELD(H, MinorImageVersion),                        \
      OPTIONAL_FIELD(H, MajorSubsystemVersion), OPTIONAL_FIELD(H, MinorSubsystemVersion),                \
      OPTIONAL_FIELD(H, Win32VersionValue), OPTIONAL_FIELD(H, SizeOfImage), OPTIONAL_FIELD(H, SizeOfHeaders), \
      OPTIONAL_FIELD(H, CheckSum), OPTIONAL_FIELD(H, Subsystem), OPTIONAL_FIELD(H, DllCharacteristics),  \
      OPTIONAL_FIELD(H, SizeOfStackReserve), OPTIONAL_FIELD(H, SizeOfStackCommit),                       \
      OPTIONAL_FIELD(H, SizeOfHeapReserve), OPTIONAL_FIELD(H, SizeOfHeapCommit),                         \
      OPTIONAL_FIELD(H, LoaderFlags), OPTIONAL_FIELD(H, NumberOfRvaAndSizes)

}  // namespace

// ImageBase is 4 bytes at 52 here, 8 bytes at 48 in PE32+.
const NtLayout pe32_layout{
    LayoutKind::pe32,
    sizeof(IMAGE_NT_HEADERS32),
    offsetof(IMAGE_NT_HEADERS32, OptionalHeader.DataDirectory),
    sizeof(IMAGE_NT_HEADERS32),
    4,
    0x80000000u,
    OPTIONAL_FIELDS(IMAGE_NT_HEADERS32, OPTIONAL_FIELD(IMAGE_NT_HEADERS32, BaseOfData)),
};

// PE32+ has no BaseOfData: its 64-bit ImageBase takes that place.
const NtLayout pe32plus_layout{
    LayoutKind::pe32plus,
    sizeof(IMAGE_NT_HEADERS64),
    offsetof(IMAGE_NT_HEADERS64, OptionalHeader.DataDirectory),
    sizeof(IMAGE_NT_HEADERS64),
    8,
    0x8000000000000000u,
    OPTIONAL_FIELDS(IMAGE_NT_HEADERS64, (NtField{0, 0})),
};

#undef OPTIONAL_FIELDS
#undef OPTIONAL_FIELD

// Checks no bounds: the caller must have probed the field's bytes at nt. Narrower fields come back
// widened to 64 bits.
std::uint64_t load_nt(const std::uint8_t* nt, NtField field) { return bytes::load_le(nt + field.offset, field.width); }
