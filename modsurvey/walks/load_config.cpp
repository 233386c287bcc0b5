// SPDX-License-Identifier: MIT
// The structure grew with each release of the format; its first dword says
// how much of it the image holds. The data directory's Size is not the
// structure's (x86 images keep 64 there for old loaders), so a field is
// present when the structure's Size covers it and the file holds it.
#include "load_config.h"

#include <algorithm>
#include <cstring>

#include "debug_directory.h"
#include "image_map.h"
#include "budget.h"

// Turns the load configuration structure of an image into a list of the fields it really holds,
// then judges the image's mitigations from that list, the image's headers and the debug records.
// walk_load_config runs down this table, picks the offset and width for PE32 or PE32+, and stops
// at the first row that does not fit in the bytes present. Each value it keeps points back to its
// row here, so the rows must live as long as any record. summarize_mitigations then looks fields
// up by the names in this table, which makes those spellings part of the contract.
const LoadConfigField load_config_fields[] = {
    {"Size", 0x00, 4, 0x00, 4},
    {"TimeDateStamp", 0x04, 4, 0x04, 4},
    {"MajorVersion", 0x08, 2, 0x08, 2},
    {"MinorVersion", 0x0A, 2, 0x0A, 2},
    {"GlobalFlagsClear", 0x0C, 4, 0x0C, 4},
    {"GlobalFlagsSet", 0x10, 4, 0x10, 4},
    {"CriticalSectionDefaultTimeout", 0x14, 4, 0x14, 4},
    {"DeCommitFreeBlockThreshold", 0x18, 4, 0x18, 8},
    {"DeCommitTotalFreeThreshold", 0x1C, 4, 0x20, 8},
    {"LockPrefixTable", 0x20, 4, 0x28, 8},
    {"MaximumAllocationSize", 0x24, 4, 0x30, 8},
    {"VirtualMemoryThreshold", 0x28, 4, 0x38, 8},
    // The two layouts hold these two in opposite orders.
    {"ProcessHeapFlags", 0x2C, 4, 0x48, 4},
    {"ProcessAffinityMask", 0x30, 4, 0x40, 8},
    {"CSDVersion", 0x34, 2, 0x4C, 2},
    {"DependentLoadFlags", 0x36, 2, 0x4E, 2},
    {"EditList", 0x38, 4, 0x50, 8},
    {"SecurityCookie", 0x3C, 4, 0x58, 8},
    {"SEHandlerTable", 0x40, 4, 0x60, 8},
    {"SEHandlerCount", 0x44, 4, 0x68, 8},
    {"GuardCFCheckFunctionPointer", 0x48, 4, 0x70, 8},
    {"GuardCFDispatchFunctionPointer", 0x4C, 4, 0x78, 8},
    {"GuardCFFunctionTable", 0x50, 4, 0x80, 8},
    {"GuardCFFunctionCount", 0x54, 4, 0x88, 8},
    {"GuardFlags", 0x58, 4, 0x90, 4},
    {"CodeIntegrityFlags", 0x5C, 2, 0x94, 2},
    {"CodeIntegrityCatalog", 0x5E, 2, 0x96, 2},
    {"CodeIntegrityCatalogOffset", 0x60, 4, 0x98, 4},
    {"CodeIntegrityReserved", 0x64, 4, 0x9C, 4},
    {"GuardAddressTakenIatEntryTable", 0x68, 4, 0xA0, 8},
    {"GuardAddressTakenIatEntryCount", 0x6C, 4, 0xA8, 8},
    {"GuardLongJumpTargetTable", 0x70, 4, 0xB0, 8},
    {"GuardLongJumpTargetCount", 0x74, 4, 0xB8, 8},
    {"DynamicValueRelocTable", 0x78, 4, 0xC0, 8},
    {"CHPEMetadataPointer", 0x7C, 4, 0xC8, 8},
    {"GuardRFFailureRoutine", 0x80, 4, 0xD0, 8},
    {"GuardRFFailureRoutineFunctionPointer", 0x84, 4, 0xD8, 8},
    {"DynamicValueRelocTableOffset", 0x88, 4, 0xE0, 4},
    {"DynamicValueRelocTableSection", 0x8C, 2, 0xE4, 2},
    {"Reserved2", 0x8E, 2, 0xE6, 2},
    {"GuardRFVerifyStackPointerFunctionPointer", 0x90, 4, 0xE8, 8},
    {"HotPatchTableOffset", 0x94, 4, 0xF0, 4},
    {"Reserved3", 0x98, 4, 0xF4, 4},
    {"EnclaveConfigurationPointer", 0x9C, 4, 0xF8, 8},
    {"VolatileMetadataPointer", 0xA0, 4, 0x100, 8},
    {"GuardEHContinuationTable", 0xA4, 4, 0x108, 8},
    {"GuardEHContinuationCount", 0xA8, 4, 0x110, 8},
    {"GuardXFGCheckFunctionPointer", 0xAC, 4, 0x118, 8},
    {"GuardXFGDispatchFunctionPointer", 0xB0, 4, 0x120, 8},
    {"GuardXFGTableDispatchFunctionPointer", 0xB4, 4, 0x128, 8},
    {"CastGuardOsDeterminedFailureMode", 0xB8, 4, 0x130, 8},
    {"GuardMemcpyFunctionPointer", 0xBC, 4, 0x138, 8},
};
// The header declares the array without a bound, so other files can learn its length only from
// this count.
const std::size_t load_config_field_count = std::size(load_config_fields);

// Each row is a single bit, so a GuardFlags value is decoded by testing the rows one by one. Bit
// 0x00200000 has no row and would go unnamed.
const GuardFlagName guard_flag_names[] = {
    {0x00000100, "IMAGE_GUARD_CF_INSTRUMENTED"},
    {0x00000200, "IMAGE_GUARD_CFW_INSTRUMENTED"},
    {0x00000400, "IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT"},
    {0x00000800, "IMAGE_GUARD_SECURITY_COOKIE_UNUSED"},
    {0x00001000, "IMAGE_GUARD_PROTECT_DELAYLOAD_IAT"},
    {0x00002000, "IMAGE_GUARD_DELAYLOAD_IAT_IN_ITS_OWN_SECTION"},
    {0x00004000, "IMAGE_GUARD_CF_EXPORT_SUPPRESSION_INFO_PRESENT"},
    {0x00008000, "IMAGE_GUARD_CF_ENABLE_EXPORT_SUPPRESSION"},
    {0x00010000, "IMAGE_GUARD_CF_LONGJUMP_TABLE_PRESENT"},
    {0x00020000, "IMAGE_GUARD_RF_INSTRUMENTED"},
    {0x00040000, "IMAGE_GUARD_RF_ENABLE"},
    {0x00080000, "IMAGE_GUARD_RF_STRICT"},
    {0x00100000, "IMAGE_GUARD_RETPOLINE_PRESENT"},
    {0x00400000, "IMAGE_GUARD_EH_CONTINUATION_TABLE_PRESENT"},
    {0x00800000, "IMAGE_GUARD_XFG_ENABLED"},
    {0x01000000, "IMAGE_GUARD_CASTGUARD_PRESENT"},
    {0x02000000, "IMAGE_GUARD_MEMCPY_PRESENT"},
};
const std::size_t guard_flag_name_count = std::size(guard_flag_names);

// A linear search by exact spelling. None means that the structure ended before the field or that
// no row has this name; a field that is present and zero gives 0, and callers rely on that
// difference.
std::optional<std::uint64_t> LoadConfigRecord::value(const char* name) const {
  for (const LoadConfigValue& v : fields) {
    if (std::strcmp(v.field->name, name) == 0) return v.value;
  }
  return std::nullopt;
}

std::optional<LoadConfigWalk> walk_load_config(const ImageMap& image) {
  const std::uint32_t directory = image.directory_rva(10);
  if (directory == 0) return std::nullopt;
  LoadConfigWalk walk;
  const ImagePlace place = image.place(directory);
  // The first dword must be readable before anything else, since it decides how far the rest is
  // read.
  if (place.at == nullptr || place.raw_left < 4) {
    walk.unreadable = true;
    return walk;
  }
  LoadConfigRecord r;
  r.Size = load_u32(place.at);
  r.directory_size = image.directory_size(10);
  // With Size 0xA0 and only 0x60 bytes left in the file, covered and readable are both 0x60, and a
  // PE32 walk keeps fields up to CodeIntegrityCatalog, which ends at 0x60. A Size of 0 still gives
  // a record, with no fields.
  const std::uint32_t covered = std::min(r.Size, place.raw_left);
  if (covered < r.Size) r.readable = covered;
  for (const LoadConfigField& f : load_config_fields) {
    const std::uint32_t offset = image.pe32plus ? f.offset64 : f.offset32;
    const std::uint32_t width = image.pe32plus ? f.width64 : f.width32;
    // A field that is covered only in part is left out, never read short: a PE32 Size of 0x46 ends
    // the list before SEHandlerCount, which needs 0x48.
    if (offset + width > covered) break;
    r.fields.push_back(LoadConfigValue{&f, bytes::load_le(place.at + offset, width)});
  }
  walk.record = std::move(r);
  return walk;
}

// Answers that need only the headers are set for every image; those that hang on an optional field
// or on the machine stay none when it does not apply.
Mitigations summarize_mitigations(const ImageMap& image, const LoadConfigRecord* load_config,
                                  const DebugRecord* debug, bool debug_unreadable, bool clr_present) {
  constexpr std::uint16_t relocs_stripped = 0x0001;
  const std::uint16_t dll = image.dll_characteristics;
  Mitigations m;
  const bool dynamic_base = dll & 0x0040;
  const bool stripped = image.characteristics & relocs_stripped;
  m.dynamic_base = dynamic_base;
  // A CLR image counts as ASLR whatever its flags say. Otherwise the flag is not enough, because
  // an image stripped of relocations cannot be moved.
  m.aslr = (dynamic_base && !stripped) || clr_present;
  // This can be true together with aslr: the stripped bit may be clear while the relocation
  // directory is empty.
  m.dynamic_base_without_relocations = dynamic_base && (stripped || image.directory_size(5) == 0);
  // Reads m.aslr, so it must come after that is set. PE32 images keep none.
  if (image.pe32plus) m.high_entropy_va = (dll & 0x0020) && *m.aslr;
  m.nx = (dll & 0x0100) != 0;
  m.force_integrity = (dll & 0x0080) != 0;
  m.no_seh = (dll & 0x0400) != 0;
  m.appcontainer = (dll & 0x1000) != 0;
  // Tells only that a certificate table is declared; no signature is checked here.
  m.authenticode_present = image.directory_rva(4) != 0 && image.directory_size(4) != 0;

  // A missing record and a missing field both become none, so the tests below need no null check
  // of their own.
  auto field = [&](const char* name) -> std::optional<std::uint64_t> {
    return load_config ? load_config->value(name) : std::nullopt;
  };
  // SafeSEH exists on x86 alone. The NO_SEH flag decides before the handler table is looked at,
  // and without both table fields the answer stays none.
  if (image.machine == 0x014C) {
    const auto table = field("SEHandlerTable"), count = field("SEHandlerCount");
    if (*m.no_seh) {
      m.safeseh = false;
    } else if (table && count) {
      m.safeseh = *table != 0 && *count != 0;
    }
  }
  if (const auto cookie = field("SecurityCookie")) m.gs = *cookie != 0;
  // The header flag is needed first: without it the answer is false even when GuardFlags is set.
  // With it, GuardFlags 0x500 gives true, since 0x500 & 0x100 is not zero, and an absent field
  // gives none.
  if (!(dll & 0x4000)) {
    m.cfg = false;
  } else if (const auto flags = field("GuardFlags")) {
    m.cfg = (*flags & 0x100) != 0;
  }
  // An unreadable debug directory leaves the answer open, while an image without debug records
  // gets a plain false. One entry with the CET bit is enough.
  if (!debug_unreadable) {
    bool cet = false;
    if (debug) {
      for (const DebugEntryRecord& e : debug->entries) {
        if (e.ex_dll_characteristics && (*e.ex_dll_characteristics & 0x01)) cet = true;
      }
    }
    m.cet_compat = cet;
  }
  return m;
}
