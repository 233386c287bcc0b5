// SPDX-License-Identifier: MIT
#include "analysis.h"

#include <cstring>

#include "header_walk.h"
#include "image_map.h"

// Runs the analysis walks over one image and gathers their results in a single record. The header
// walk comes first and supplies `nt` and `layout`, from which the image map is built; the
// directory walks all read through that map. Anything but a PE image returns early with `is_pe`
// false and the rest at its defaults. The mitigations summary comes last because it draws on the
// load config, debug and CLR results.
AnalysisRecords walk_analysis(const std::uint8_t* base, ImphashAhead* imphash_ahead) {
  AnalysisRecords a;
  const std::uint8_t* nt = nullptr;
  const NtLayout* layout = nullptr;
  const ImageHeaderRecord headers = walk_headers(base, &nt, &layout);
  if (headers.kind != ImageKind::pe) return a;
  a.is_pe = true;
  const ImageMap image(base, nt, *layout);
  a.pe32plus = image.pe32plus;
  a.image_base = image.image_base;
  for (const SectionExtent& s : image.sections) {
    SectionName n;
    std::memcpy(n.name, s.name, 8);
    a.sections.push_back(n);
  }
  a.rich_header = walk_rich_header(base, headers.dos.e_lfanew);
  a.imphash = imphash_ahead != nullptr ? imphash_ahead->take(image) : walk_imphash(image);
  a.import_checks = imphash_ahead != nullptr ? imphash_ahead->take_import_checks(image) : walk_import_checks(image);
  a.debug = walk_debug_directory(image);
  // An entry that fails later, say at index 2, leaves this false.
  a.debug_unreadable = a.debug && a.debug->unreadable_entry && *a.debug->unreadable_entry == 0;
  a.tls = walk_tls_directory(image);
  a.load_config = walk_load_config(image);
  a.exceptions = walk_exceptions(image);
  a.clr = walk_clr_header(image);
  // Null both when the walk gave no result and when its result holds no record. It points into
  // `a`, so it serves only while `a` stays in place.
  const LoadConfigRecord* load_config = a.load_config && a.load_config->record ? &*a.load_config->record : nullptr;
  a.mitigations = summarize_mitigations(image, load_config, a.debug ? &*a.debug : nullptr, a.debug_unreadable,
                                        a.clr.has_value());
  return a;
}
