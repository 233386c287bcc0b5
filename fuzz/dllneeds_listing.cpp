// SPDX-License-Identifier: MIT
// dllneeds' listing of one image, quiet and verbose, without and with the
// delay-loaded imports, and as JSON, on the input registered
// as the view: the walk from the DOS header to the import listing as
// process_file runs it after mapping a file, under the same budget.
#include "fuzz_support.h"

#include "image_view.h"
#include "json_validity.h"
#include "json_writer.h"
#include "listing.h"
#include "output.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const std::uint32_t length = static_cast<std::uint32_t>(size);
  register_view(data, length);
  // Quiet and verbose, each without and with the delay-loaded imports ("-a").
  for (int mode = 0; mode < 4; ++mode) {
    verbose = mode & 1;
    all_imports = mode >> 1;
    // Under the budget of a file of the input's size, as process_file runs it.
    int result = 0;
    if (!out_with_budget(length, [&] { result = list_image(data); })) result = 9;
    if (result < 0 || result > 10) fuzz::broken("list_image returned a code outside 0..10");
    if (result == 10 && !all_imports) fuzz::broken("the delay-load import table failed a listing without -a");
    out_end_line();
  }
  // The JSON of the listing, which must parse.
  int json_result = 0;
  const std::string json = fuzz::capture_output([&] {
    JsonWriter writer;
    writer.begin_object().member_text("file", "input");
    json_result = json_list_mapped_image(writer, data, length);
  });
  if (json_result < 0 || json_result > 10) fuzz::broken("the JSON listing returned a code outside 0..10");
  if (const char* error = fuzz::JsonLineChecker::check(json.data(), json.data() + json.size())) {
    std::fprintf(stderr, "the JSON does not parse: %s\n", error);
    fuzz::broken("the JSON listing is not JSON Lines");
  }
  register_view(nullptr, 0);
  verbose = 0;
  all_imports = 0;
  out_flush();
  return 0;
}
