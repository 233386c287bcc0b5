// SPDX-License-Identifier: MIT
// The Analysis block of the text report (modsurvey -a), after the version
// information: one line per field that the image has, "  label: value",
// values written as the JSON gives them. A field the image lacks prints
// nothing, so the block of an ordinary file stays short. Each field is one
// function of the table at the end, in the order in which the lines come.
#include <string>

#include "analysis_format.h"
#include "analysis_json.h"
#include "output.h"

namespace {

void file_text(std::string_view text) { out_file_text(text.data(), text.size()); }

void line_imphash(const AnalysisRecords& a) {
  if (a.imphash && a.imphash->hash) out_printf("  imphash: %s\n", a.imphash->hash->c_str());
}

void line_rich(const AnalysisRecords& a) {
  if (!a.rich_header) return;
  const RichHeaderRecord& r = *a.rich_header;
  out_printf("  rich: %u entries, key 0x%08x, checksum %s, richhash %s\n", static_cast<unsigned>(r.entries.size()),
             r.key, r.checksum_valid ? "valid" : "invalid", r.richhash.c_str());
}

// Every CodeView record that names a PDB.
void line_pdb(const AnalysisRecords& a) {
  if (!a.debug) return;
  for (const DebugEntryRecord& e : a.debug->entries) {
    if (!e.codeview) continue;
    const CodeViewRecord& cv = *e.codeview;
    out_text("  pdb: ");
    file_text(cv.path);
    if (cv.signature == 0x53445352) {
      out_printf(" {%s} age %u\n", guid_text(cv.guid).c_str(), cv.age);
    } else if (cv.signature == 0x3031424E) {
      out_printf(" (NB10 0x%08x) age %u\n", cv.nb10_signature, cv.age);
    } else {
      out_printf(" (MTOC %s)\n", uuid_text(cv.guid).c_str());
    }
  }
}

// The types of the debug entries in their order.
void line_debug(const AnalysisRecords& a) {
  if (!a.debug) return;
  out_printf("  debug: %u entries", static_cast<unsigned>(a.debug->entries.size()));
  const char* separator = " (";
  for (const DebugEntryRecord& e : a.debug->entries) {
    const char* name = debug_type_name(e.Type);
    if (name != nullptr) {
      out_printf("%s%s", separator, name);
    } else {
      out_printf("%s%u", separator, e.Type);
    }
    separator = " ";
  }
  if (!a.debug->entries.empty()) out_char(')');
  if (a.debug->repro) out_text(", time stamps are hashes");
  if (a.debug->unreadable_entry) out_printf(", entry %u %s", *a.debug->unreadable_entry, analysis_unreadable_text);
  out_char('\n');
}

void line_tls(const AnalysisRecords& a) {
  if (!a.tls) return;
  if (!a.tls->record) {
    out_printf("  tls: %s\n", analysis_unreadable_text);
    return;
  }
  const TlsRecord& r = *a.tls->record;
  out_printf("  tls callbacks: %u", static_cast<unsigned>(r.callbacks.size()));
  const char* separator = " (";
  for (const TlsCallback& c : r.callbacks) {
    out_printf("%s0x%llx", separator, static_cast<unsigned long long>(c.va));
    separator = ", ";
  }
  if (!r.callbacks.empty()) out_char(')');
  if (r.end == TlsCallbacksEnd::end_of_data) out_text(", no terminator");
  if (r.end == TlsCallbacksEnd::not_in_image) out_text(", AddressOfCallBacks outside the image");
  out_char('\n');
}

void line_clr(const AnalysisRecords& a) {
  if (!a.clr) return;
  if (!a.clr->record) {
    out_printf("  clr: %s\n", analysis_unreadable_text);
    return;
  }
  const ClrRecord& r = *a.clr->record;
  out_printf("  clr: runtime %u.%u", r.MajorRuntimeVersion, r.MinorRuntimeVersion);
  if (r.metadata) {
    out_text(", metadata ");
    file_text(r.metadata->version);
    if (r.metadata->module_name) {
      out_text(", module ");
      file_text(*r.metadata->module_name);
    }
    if (r.metadata->mvid) out_printf(", mvid %s", guid_text(r.metadata->mvid->data()).c_str());
  }
  for (const AnalysisFlagName& f : cor20_flag_names) {
    // The names without their common prefix.
    if (r.Flags & f.bit) out_printf(", %s", f.name + sizeof "COMIMAGE_FLAGS_" - 1);
  }
  out_char('\n');
}

void line_exceptions(const AnalysisRecords& a) {
  if (!a.exceptions || !a.exceptions->entry_size) return;
  const ExceptionsRecord& r = *a.exceptions;
  out_printf("  exceptions: %u entries of %u bytes", r.count, *r.entry_size);
  if (r.remainder != 0) out_printf(", %u bytes left over", r.remainder);
  out_char('\n');
}

// The mitigations that apply: "name" when the image has it, "-name" when it
// does not; those that do not apply are left out.
void line_mitigations(const AnalysisRecords& a) {
  if (!a.mitigations) return;
  const Mitigations& m = *a.mitigations;
  const std::pair<const char*, const std::optional<bool>*> items[] = {
      {"aslr", &m.aslr},       {"high_entropy_va", &m.high_entropy_va}, {"nx", &m.nx},
      {"cfg", &m.cfg},         {"safeseh", &m.safeseh},                 {"gs", &m.gs},
      {"cet", &m.cet_compat},  {"force_integrity", &m.force_integrity}, {"no_seh", &m.no_seh},
      {"appcontainer", &m.appcontainer}};
  out_text("  mitigations:");
  for (const auto& [name, value] : items) {
    if (*value) out_printf(" %s%s", **value ? "" : "-", name);
  }
  out_char('\n');
}

// The lines in their order. The fields of signing, the overlay, the digests
// and the anomalies take their places here as they come: overlay,
// signatures and checksum after the exceptions line, the anomalies last.
// The lines of the structures, in the block's order; the lines of the
// certificate table, the overlay and the digests follow them, then the
// mitigations, then the anomalies (analysis_json.h).
constexpr void (*structure_lines[])(const AnalysisRecords&) = {
    line_imphash, line_rich, line_pdb, line_debug, line_tls, line_clr, line_exceptions,
};

}  // namespace

void text_analysis_heading() { out_text("\nAnalysis:\n"); }

void text_analysis_structures(const AnalysisRecords& a) {
  // A file that is no PE image has none of these fields.
  if (!a.is_pe) return;
  for (auto line : structure_lines) line(a);
}

void text_analysis_mitigations(const AnalysisRecords& a) {
  if (a.is_pe) line_mitigations(a);
}
