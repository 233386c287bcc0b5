// SPDX-License-Identifier: MIT
// The lines of the "Analysis:" block for the certificate table, the overlay,
// the --hashes fields and the anomalies (see signing_printers.h). Values are
// written as the JSON writes them; texts from the file go through
// out_file_text.
#include <cinttypes>

#include "output.h"
#include "signing_printers.h"

namespace {

// Prints the lines for signing, overlay, digests and anomalies from finished records. Each of the
// public functions writes one whole line, from its indent to the newline, and shares no state with
// the others, so the caller decides which lines appear and in what order. Optional values that are
// absent are left out of their line. The two helpers above the public functions write an entropy
// and a section name in the middle of a line, so they add no newline.
void entropy_text(const Entropy& e) {
  if (e.defined) {
    // Splits the integer without floating point. 6041234 gives 6 and 41234, and the padding to six
    // digits makes it 6.041234; unpadded it would read 6.41234.
    out_printf("%u.%06u", e.millionths / 1000000, e.millionths % 1000000);
  } else {
    out_char('-');
  }
}

// A section's name as the section table holds it: up to 8 bytes, ending at
// the first zero.
void section_name(const SectionSpan& s) {
  // The bound is tested first because a name of full length has no zero to stop at.
  std::size_t n = 0;
  while (n < sizeof s.name && s.name[n] != 0) ++n;
  out_file_text(s.name, n);
}

}  // namespace

void text_file_digests(const FileDigests& d) {
  out_printf("  hashes: md5 %s sha1 %s sha256 %s\n", hex_text(d.md5.data(), d.md5.size()).c_str(),
             hex_text(d.sha1.data(), d.sha1.size()).c_str(), hex_text(d.sha256.data(), d.sha256.size()).c_str());
}

void text_authentihash(const Authentihashes& h) {
  out_printf("  authentihash: sha256 %s", hex_text(h.sha256.data(), h.sha256.size()).c_str());
  if (h.sha1) out_printf(" sha1 %s", hex_text(h.sha1->data(), h.sha1->size()).c_str());
  if (h.md5) out_printf(" md5 %s", hex_text(h.md5->data(), h.md5->size()).c_str());
  if (h.sha384) out_printf(" sha384 %s", hex_text(h.sha384->data(), h.sha384->size()).c_str());
  if (h.sha512) out_printf(" sha512 %s", hex_text(h.sha512->data(), h.sha512->size()).c_str());
  out_char('\n');
}

void text_entropy(const Entropy& file, const SectionSpans* spans, const RangeEntropies* ranges) {
  out_text("  entropy: file ");
  entropy_text(file);
  // Names come from spans and values from ranges, so the sections need both.
  if (spans != nullptr && ranges != nullptr) {
    // The two lists share one index, and the loop ends with the shorter.
    for (std::size_t i = 0; i < ranges->sections.size() && i < spans->sections.size(); ++i) {
      out_text(", ");
      section_name(spans->sections[i]);
      out_char(' ');
      entropy_text(ranges->sections[i]);
    }
    if (ranges->overlay_present) {
      out_text(", overlay ");
      entropy_text(ranges->overlay);
    }
  }
  out_char('\n');
}

void text_overlay(const OverlayRecord& o, const RangeEntropies* ranges) {
  out_printf("  overlay: offset %#" PRIx64 ", %" PRIu64 " bytes", o.offset, o.size);
  // The entropy of what is not the certificate table, when there is any.
  if (ranges != nullptr && ranges->overlay_present) {
    // A certificate table inside the overlay would count towards its entropy, so the figure
    // without it is used. text_entropy prints the whole overlay's figure, so the two lines can
    // differ.
    const Entropy& e = ranges->certificate_in_overlay ? ranges->overlay_without_certificate : ranges->overlay;
    if (e.defined) {
      out_text(", entropy ");
      entropy_text(e);
    }
  }
  if (o.certificate_inside) {
    out_printf(" (certificate %#x+%#x, %" PRIu64 " bytes after)", o.certificate_offset, o.certificate_size,
               o.after_certificate);
  }
  out_char('\n');
}

void text_signatures(const SignatureSummary& s) {
  out_printf("  signatures: %u", s.count);
  if (!s.signer.empty()) {
    out_text(", signer ");
    out_file_text(s.signer.data(), s.signer.size());
  }
  if (!s.digest_algorithm.empty()) out_printf(", digest %s", s.digest_algorithm.c_str());
  // The outer test is for presence: with no comparison made, neither text is printed.
  if (s.matches) out_text(*s.matches ? ", authentihash matches" : ", authentihash differs");
  if (s.errors) out_text(", malformed");
  out_char('\n');
}

void text_checksum(const FileDigests& d) {
  // Zero is tested first, so a stored 0 reads "not set" even though it differs from the computed
  // sum.
  const char* verdict = d.checksum_stored == 0                       ? "not set"
                        : d.checksum_stored == d.checksum_computed ? "valid"
                                                                     : "mismatch";
  out_printf("  checksum: stored 0x%08x, computed 0x%08x (%s)\n", d.checksum_stored, d.checksum_computed, verdict);
}

void text_anomalies(const std::vector<AnomalyRecord>& anomalies, const SectionSpans& spans) {
  if (anomalies.empty()) return;
  out_text("  anomalies: ");
  bool first = true;
  for (const AnomalyRecord& a : anomalies) {
    if (!first) out_text(", ");
    first = false;
    out_text(a.id);
    // The index is checked before it is used. One kind of detail is printed per anomaly, a section
    // before the others, and the id stands alone when none applies. Two sections give the form
    // id(.text .data).
    if (a.section && *a.section < spans.sections.size()) {
      out_char('(');
      section_name(spans.sections[*a.section]);
      if (a.other_section && *a.other_section < spans.sections.size()) {
        out_char(' ');
        section_name(spans.sections[*a.other_section]);
      }
      out_char(')');
    } else if (a.certificate_entry) {
      out_printf("(entry %u)", *a.certificate_entry);
    } else if (a.import_descriptor) {
      out_printf("(descriptor %u)", *a.import_descriptor);
    } else if (a.tls_callback) {
      out_printf("(callback %u)", *a.tls_callback);
    }
  }
  out_char('\n');
}
