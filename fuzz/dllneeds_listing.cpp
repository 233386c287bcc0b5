// SPDX-License-Identifier: MIT
// dllneeds' listing of one image, quiet and verbose, on the input registered
// as the view. The driver's own source is compiled into this target (its main
// renamed), so the walk from the DOS header to the import listing runs as
// process_file runs it after mapping a file.
#include "fuzz_support.h"

#define main dllneeds_main
#include "../dllneeds/dllneeds.cpp"
#undef main

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  ImageView view;
  view.base = data;
  view.length = static_cast<std::uint32_t>(size);
  register_view(data, view.length);
  for (int mode = 0; mode < 2; ++mode) {
    verbose = mode;
    const int result = list_image(view);
    if (result < 0 || result > 8) fuzz::broken("list_image returned a code outside 0..8");
    out_end_line();
  }
  register_view(nullptr, 0);
  view.base = nullptr;  // not mapped: nothing for the view to release
  view.length = 0;
  verbose = 0;
  out_flush();
  return 0;
}
