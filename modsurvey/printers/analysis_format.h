// SPDX-License-Identifier: MIT
// Texts that both printers of the analyst's fields give alike: addresses as
// "0x" and lower-case hexadecimal, GUIDs in their 8-4-4-4-12 form, the PDB
// symbol-server key, and the names of flag words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The failure text of a structure whose directory points outside the file.
inline constexpr const char* analysis_unreadable_text = "!! data inaccessible!!";

inline std::string hex_text(std::uint64_t value) {
  char text[18];
  char* at = text + sizeof text;
  do {
    *--at = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  *--at = 'x';
  *--at = '0';
  return std::string(at, text + sizeof text);
}

// A GUID as stored in the format (Data1 u32, Data2 u16, Data3 u16, all
// little-endian, then Data4's 8 bytes), in lower-case 8-4-4-4-12 form.
inline std::string guid_text(const std::uint8_t* g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned>(g[0] | g[1] << 8 | g[2] << 16 | static_cast<unsigned>(g[3]) << 24),
                static_cast<unsigned>(g[4] | g[5] << 8), static_cast<unsigned>(g[6] | g[7] << 8), g[8], g[9],
                g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

// Sixteen bytes in their order (a Mach-O UUID), in 8-4-4-4-12 form.
inline std::string uuid_text(const std::uint8_t* u) {
  char text[40];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0],
                u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  return text;
}

// The key under which a symbol server files the PDB: the GUID's fields as
// 32 upper-case hexadecimal digits, then the age in hexadecimal.
inline std::string symbol_key_text(const std::uint8_t* g, std::uint32_t age) {
  std::string guid = guid_text(g);
  std::string key;
  for (const char c : guid) {
    if (c == '-') continue;
    key += c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  char tail[12];
  std::snprintf(tail, sizeof tail, "%X", age);
  return key + tail;
}

struct AnalysisFlagName {
  std::uint32_t bit;
  const char* name;
};

inline constexpr AnalysisFlagName ex_dll_characteristic_names[] = {
    {0x01, "IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT"},
    {0x02, "IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT_STRICT_MODE"},
    {0x04, "IMAGE_DLLCHARACTERISTICS_EX_CET_SET_CONTEXT_IP_VALIDATION_RELAXED_MODE"},
    {0x08, "IMAGE_DLLCHARACTERISTICS_EX_CET_DYNAMIC_APIS_ALLOW_IN_PROC"},
};

inline constexpr AnalysisFlagName cor20_flag_names[] = {
    {0x00000001, "COMIMAGE_FLAGS_ILONLY"},
    {0x00000002, "COMIMAGE_FLAGS_32BITREQUIRED"},
    {0x00000004, "COMIMAGE_FLAGS_IL_LIBRARY"},
    {0x00000008, "COMIMAGE_FLAGS_STRONGNAMESIGNED"},
    {0x00000010, "COMIMAGE_FLAGS_NATIVE_ENTRYPOINT"},
    {0x00010000, "COMIMAGE_FLAGS_TRACKDEBUGDATA"},
    {0x00020000, "COMIMAGE_FLAGS_32BITPREFERRED"},
};
inline constexpr std::uint32_t cor20_native_entrypoint = 0x10;
