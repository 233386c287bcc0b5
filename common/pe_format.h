// SPDX-License-Identifier: MIT
// Fixed offsets of the PE32 structures that the reports read in place.
//
// The NT headers are addressed at fixed distances from their start, whatever
// SizeOfOptionalHeader, Magic and NumberOfRvaAndSizes claim: the signature,
// the 20-byte IMAGE_FILE_HEADER, the 224-byte PE32 optional header with its
// 16 data directories, and then the section table.
#pragma once

#include <cstdint>

namespace pe {

// IMAGE_DOS_HEADER
inline constexpr std::uint32_t dos_e_magic = 0;
inline constexpr std::uint32_t dos_e_lfanew = 60;
inline constexpr std::uint32_t dos_header_size = 64;
inline constexpr std::uint16_t mz_magic = 0x5A4D;  // "MZ"
inline constexpr std::uint32_t pe_signature = 0x4550;  // "PE\0\0"

// Offsets from the start of the NT headers.
inline constexpr std::uint32_t nt_signature = 0;
inline constexpr std::uint32_t nt_file_header = 4;
inline constexpr std::uint32_t nt_optional_header = 24;
inline constexpr std::uint32_t nt_data_directories = 120;
inline constexpr std::uint32_t nt_section_headers = 248;
inline constexpr std::uint32_t nt_headers_size = 248;  // the one probe of the NT headers

// IMAGE_FILE_HEADER fields, from the start of the NT headers.
inline constexpr std::uint32_t fh_machine = 4;
inline constexpr std::uint32_t fh_number_of_sections = 6;
inline constexpr std::uint32_t fh_time_date_stamp = 8;
inline constexpr std::uint32_t fh_pointer_to_symbol_table = 12;
inline constexpr std::uint32_t fh_number_of_symbols = 16;
inline constexpr std::uint32_t fh_size_of_optional_header = 20;
inline constexpr std::uint32_t fh_characteristics = 22;

// IMAGE_OPTIONAL_HEADER32 fields, from the start of the NT headers.
inline constexpr std::uint32_t oh_magic = 24;
inline constexpr std::uint32_t oh_major_linker_version = 26;
inline constexpr std::uint32_t oh_minor_linker_version = 27;
inline constexpr std::uint32_t oh_size_of_code = 28;
inline constexpr std::uint32_t oh_size_of_initialized_data = 32;
inline constexpr std::uint32_t oh_size_of_uninitialized_data = 36;
inline constexpr std::uint32_t oh_address_of_entry_point = 40;
inline constexpr std::uint32_t oh_base_of_code = 44;
inline constexpr std::uint32_t oh_base_of_data = 48;
inline constexpr std::uint32_t oh_image_base = 52;
inline constexpr std::uint32_t oh_section_alignment = 56;
inline constexpr std::uint32_t oh_file_alignment = 60;
inline constexpr std::uint32_t oh_major_os_version = 64;
inline constexpr std::uint32_t oh_minor_os_version = 66;
inline constexpr std::uint32_t oh_major_image_version = 68;
inline constexpr std::uint32_t oh_minor_image_version = 70;
inline constexpr std::uint32_t oh_major_subsystem_version = 72;
inline constexpr std::uint32_t oh_minor_subsystem_version = 74;
inline constexpr std::uint32_t oh_win32_version_value = 76;
inline constexpr std::uint32_t oh_size_of_image = 80;
inline constexpr std::uint32_t oh_size_of_headers = 84;
inline constexpr std::uint32_t oh_checksum = 88;
inline constexpr std::uint32_t oh_subsystem = 92;
inline constexpr std::uint32_t oh_dll_characteristics = 94;
inline constexpr std::uint32_t oh_size_of_stack_reserve = 96;
inline constexpr std::uint32_t oh_size_of_stack_commit = 100;
inline constexpr std::uint32_t oh_size_of_heap_reserve = 104;
inline constexpr std::uint32_t oh_size_of_heap_commit = 108;
inline constexpr std::uint32_t oh_loader_flags = 112;
inline constexpr std::uint32_t oh_number_of_rva_and_sizes = 116;

// IMAGE_DATA_DIRECTORY: 16 of them, 8 bytes each.
inline constexpr int directory_count = 16;
inline constexpr std::uint32_t directory_entry_size = 8;
inline constexpr std::uint32_t dd_virtual_address = 0;
inline constexpr std::uint32_t dd_size = 4;
enum DirectoryIndex : int {
  dir_export = 0,
  dir_import = 1,
  dir_resource = 2,
  dir_exception = 3,
  dir_security = 4,
  dir_basereloc = 5,
  dir_debug = 6,
  dir_description = 7,
  dir_global_ptr = 8,
  dir_tls = 9,
  dir_load_config = 10,
  dir_bound_import = 11,
  dir_iat = 12,
};

// IMAGE_SECTION_HEADER: 40 bytes.
inline constexpr std::uint32_t section_header_size = 40;
inline constexpr std::uint32_t sh_name = 0;
inline constexpr std::uint32_t sh_name_size = 8;
inline constexpr std::uint32_t sh_virtual_size = 8;
inline constexpr std::uint32_t sh_virtual_address = 12;
inline constexpr std::uint32_t sh_size_of_raw_data = 16;
inline constexpr std::uint32_t sh_pointer_to_raw_data = 20;
inline constexpr std::uint32_t sh_characteristics = 36;

// IMAGE_IMPORT_DESCRIPTOR: 20 bytes.
inline constexpr std::uint32_t import_descriptor_size = 20;
inline constexpr std::uint32_t id_original_first_thunk = 0;
inline constexpr std::uint32_t id_time_date_stamp = 4;
inline constexpr std::uint32_t id_forwarder_chain = 8;
inline constexpr std::uint32_t id_name = 12;
inline constexpr std::uint32_t id_first_thunk = 16;

}  // namespace pe
