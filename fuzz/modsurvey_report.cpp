// SPDX-License-Identifier: MIT
// modsurvey's whole per-file report on the input bytes, as text and as JSON, as the file loop runs
// it once the file is mapped: the header, section and directory reports and
// then the version information from the same view, without and with the
// relocation entries (and, with them, the Analysis block of -a and the
// fields of --hashes; the JSON always holds the other analyst's fields), each
// under the budget of a file of the input's size
// (so that an input whose structures point at each other many times over is
// cut short instead of printing for minutes).
//
// The input is the view exactly: libFuzzer hands over a heap copy of exactly
// `size` bytes, so any read past the end that slipped by the probes is caught
// by AddressSanitizer.
#include "fuzz_support.h"
#include "image_view.h"
#include "json_validity.h"
#include "json_writer.h"
#include "reports.h"
#include "output.h"
#include "signing_fields.h"


extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  register_view(data, static_cast<std::uint32_t>(size));
  for (int relocations = 0; relocations < 2; ++relocations) {
    show_relocations = relocations;
    // The second round adds the Analysis block and the whole-file fields.
    show_analysis = show_hashes = relocations == 1;
    const int status = report_mapped_image(data, static_cast<std::uint32_t>(size));
    if (status != 0 && status != 255) fuzz::broken("the report of a file returned a status other than 0 and 255");
    out_end_line();
    // The JSON of the same report, which must parse line by line.
    int json_status = 0;
    const std::string json = fuzz::capture_output([&] {
      JsonWriter writer;
      writer.begin_object().member_text("file", "input");
      json_status = json_report_mapped_image(writer, data, static_cast<std::uint32_t>(size));
    });
    if (json_status != 0 && json_status != 255) fuzz::broken("the JSON report returned a status other than 0 and 255");
    if (const char* error = fuzz::JsonLineChecker::check(json.data(), json.data() + json.size())) {
      std::fprintf(stderr, "the JSON does not parse: %s\n", error);
      fuzz::broken("the JSON report is not JSON Lines");
    }
  }
  register_view(nullptr, 0);
  show_relocations = 0;
  show_analysis = show_hashes = false;
  out_flush();
  return 0;
}
