// SPDX-License-Identifier: MIT
// modsurvey's whole per-file report on the input bytes: the header, section
// and directory reports on the input registered as the view, without and with
// the relocation entries, and then the version information report on the
// same bytes as a file, whose version block must be the one that the version
// reader's entry on bytes in memory finds. modsurvey.cpp is compiled into
// this target with its main renamed.
//
// The input is the view exactly: libFuzzer hands over a heap copy of exactly
// `size` bytes, so any read past the end that slipped by the probes is caught
// by AddressSanitizer.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "image_view.h"
#include "reports.h"
#include "output.h"
#include "version_reader.h"

#define main modsurvey_main
#include "../modsurvey/modsurvey.cpp"
#undef main

namespace {

std::string version_file;

// The version reader's two entries, by name and on bytes in memory, must see
// the same version block in the same bytes.
void same_block_from_file_and_memory(const std::uint8_t* data, std::size_t size) {
  const std::uint32_t from_file = version_info_size(version_file.c_str());
  const std::uint32_t from_memory = version_info_size(data, size);
  if (from_file != from_memory) fuzz::broken("the version block sizes from the file and from memory differ");
  if (from_file == 0) return;
  std::vector<std::uint8_t> file_block(from_file), memory_block(from_memory);
  const bool file_filled = version_info_fill(version_file.c_str(), from_file, file_block.data());
  const bool memory_filled = version_info_fill(data, size, from_memory, memory_block.data());
  if (file_filled != memory_filled || file_block != memory_block)
    fuzz::broken("the version blocks from the file and from memory differ");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  version_file = fuzz::scratch_directory("report") + "/image.dll";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  register_view(data, static_cast<std::uint32_t>(size));
  for (int relocations = 0; relocations < 2; ++relocations) {
    show_relocations = relocations;
    report_image(data);
    out_end_line();
  }
  register_view(nullptr, 0);
  show_relocations = 0;

  // The version report reads the file by name after its view is gone.
  if (fuzz::write_file(version_file, data, size)) {
    out_text("\nVersion Info:\n");
    report_version_info(version_file.c_str());
    same_block_from_file_and_memory(data, size);
  }
  out_flush();
  return 0;
}
