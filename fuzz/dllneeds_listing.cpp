// SPDX-License-Identifier: MIT
// dllneeds' listing of one image, quiet and verbose, on the input registered
// as the view. The driver's own source is compiled into this target (its main
// renamed), so the walk from the DOS header to the import listing runs as
// process_file runs it after mapping a file, under the same budget.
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
    // Under the budget of a file of the input's size, as process_file runs it.
    int result = 0;
    if (!out_with_budget(view.length, [&] { result = list_image(view); })) result = 9;
    if (result < 0 || result > 9) fuzz::broken("list_image returned a code outside 0..9");
    out_end_line();
  }
  register_view(nullptr, 0);
  view.base = nullptr;  // not mapped: nothing for the view to release
  view.length = 0;
  verbose = 0;
  out_flush();
  return 0;
}
