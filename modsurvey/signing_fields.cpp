// SPDX-License-Identifier: MIT
// The walks of the analyst's signing and content fields, and where their
// JSON members and Analysis lines go (see signing_fields.h).
#include "signing_fields.h"

#include "image_view.h"
#include "nt_layout.h"
#include "output.h"
#include "header_walk.h"


namespace {

bool entry_is_bad(const CertificateEntryRecord& e) {
  return e.error != nullptr || (e.revision != 0x0100 && e.revision != 0x0200) || e.type < 1 || e.type > 4;
}

// Up to 7 zero bytes after the DER are the padding to 8 bytes.
bool entry_hides_bytes(const CertificateEntryRecord& e) { return e.trailing_bytes > 7 || e.trailing_nonzero; }

// The pass that the anomalies, the Authenticode hash and the signature line
// need before anything is printed: which entries are bad, which digest
// algorithms the signatures use, the first signer.
struct CertificateSurvey : CertificateVisitor {
  CertificateSummary& summary;
  SignatureSummary& signatures;
  AuthentihashAlgorithms algorithms;
  CertificateSurvey(CertificateSummary& s, SignatureSummary& g) : summary(s), signatures(g) {}

  void signature(const SignatureRecord& s) {
    ++signatures.count;
    const char* name = digest_algorithm_name(s.digest_algorithm);
    const std::string_view n = name != nullptr ? name : "";
    if (n == "sha1") algorithms.sha1 = true;
    if (n == "md5") algorithms.md5 = true;
    if (n == "sha384") algorithms.sha384 = true;
    if (n == "sha512") algorithms.sha512 = true;
    if (s.error != nullptr) signatures.errors = true;
    if (!signatures.first_seen) {
      signatures.first_seen = true;
      signatures.digest_algorithm = name != nullptr ? name : s.digest_algorithm;
      // The signer's own certificate is the one its issuer and serial name.
      signatures.signer = s.signer_issuer;
      for (const X509Record& c : s.certificates) {
        if (c.issuer == s.signer_issuer && c.serial == s.signer_serial) signatures.signer = c.subject;
      }
    }
    for (const SignatureRecord& n : s.nested) signature(n);
  }
  void entry(const CertificateEntryRecord& e) override {
    if (entry_is_bad(e)) summary.bad_entries.push_back(e.index);
    if (entry_hides_bytes(e)) summary.trailing_entries.push_back(e.index);
    if (e.has_signature) signature(e.signature);
  }
  void table_error(const char*) override {}
};

// The first signature's digest compared with the Authenticode hash, once
// both are known.
struct FirstMatch : CertificateVisitor {
  const Authentihashes& hashes;
  std::optional<bool> matches;
  bool seen = false;
  explicit FirstMatch(const Authentihashes& h) : hashes(h) {}
  void entry(const CertificateEntryRecord& e) override {
    if (seen || !e.has_signature) return;
    seen = true;
    matches = authentihash_matches(hashes, e.signature);
  }
  void table_error(const char*) override {}
};

// The JSON of each entry; without --hashes it also makes the survey, so
// that the table is parsed once.
struct CertificateJson : CertificateVisitor {
  JsonWriter& json;
  const Authentihashes* hashes;
  CertificateSurvey* survey;
  const char* error = nullptr;
  CertificateJson(JsonWriter& j, const Authentihashes* h, CertificateSurvey* s) : json(j), hashes(h), survey(s) {}
  void entry(const CertificateEntryRecord& e) override {
    if (survey != nullptr) survey->entry(e);
    json_certificate_entry(json, e, hashes);
  }
  void table_error(const char* text) override { error = text; }
};

void find_signing_anomalies(SigningFields& f, const std::uint8_t* base, std::uint32_t length,
                            const AnalysisRecords* analysis) {
  AnomalyInputs in{base, f.nt, f.layout, length, &f.spans, &f.table, &f.certificates, &f.overlay, std::nullopt};
  if (f.hashes) in.checksum_computed = f.digests.checksum_computed;
  in.analysis = analysis;
  f.anomalies = find_anomalies(in);
}

}  // namespace

namespace {

// All fields; with survey false the certificate table is left for the
// caller to walk, and the anomalies with it.
SigningFields collect(const std::uint8_t* base, std::uint32_t length, bool hashes, bool survey,
                      const AnalysisRecords* analysis) {
  SigningFields f;
  const std::uint8_t* nt = nullptr;
  const NtLayout* layout = nullptr;
  f.pe = walk_headers(base, &nt, &layout).kind == ImageKind::pe;
  AuthentihashAlgorithms algorithms;
  if (f.pe) {
    f.nt = nt;
    f.layout = layout;
    f.table = locate_certificate_table(base, f.nt, *f.layout, length);
    f.spans = read_section_spans(f.nt, *f.layout);
    f.overlay = find_overlay(f.spans, length, f.table);
    if (survey) {
      CertificateSurvey pass(f.certificates, f.signatures);
      walk_certificates(f.table, pass);
      algorithms = pass.algorithms;
    }
  }
  f.hashes = hashes;
  if (hashes) {
    // Outside a PE image no byte is the checksum: the field's place lies past the end.
    const std::uint32_t checksum_at =
        f.pe ? static_cast<std::uint32_t>(f.nt - base) + f.layout->CheckSum.offset : length;
    f.digests = digest_file(base, length, checksum_at);
    if (f.pe) {
      f.authentihash = authentihash(base, length, f.nt, *f.layout, f.table, algorithms);
      f.entropies = range_entropies(base, length, f.spans, f.overlay);
      if (f.signatures.first_seen) {
        FirstMatch first(f.authentihash);
        walk_certificates(f.table, first);
        f.signatures.matches = first.matches;
      }
    }
  }
  if (f.pe && survey) find_signing_anomalies(f, base, length, analysis);
  return f;
}

}  // namespace

SigningFields collect_signing_fields(const std::uint8_t* base, std::uint32_t length, bool hashes,
                                     const AnalysisRecords* analysis) {
  return collect(base, length, hashes, true, analysis);
}

void json_signing_fields(JsonWriter& json, const std::uint8_t* base, std::uint32_t length,
                         const AnalysisRecords* analysis) {
  // With --hashes the survey comes first (the Authenticode hash needs the
  // signatures' algorithms); without, the walk that prints makes it.
  SigningFields f = collect(base, length, show_hashes, show_hashes, analysis);
  CertificateSurvey survey(f.certificates, f.signatures);
  if (f.pe && f.table.present) {
    JsonObjectScope scope(json.key("certificates"));
    json_certificate_table_start(json, f.table);
    CertificateJson printer(json, f.hashes ? &f.authentihash : nullptr, f.hashes ? nullptr : &survey);
    {
      JsonArrayScope entries(json.key("entries"));
      walk_certificates(f.table, printer);
    }
    if (printer.error != nullptr) json.member_text("error", printer.error);
  }
  if (f.pe && !f.hashes) find_signing_anomalies(f, base, length, analysis);
  if (f.pe && f.overlay.present) json_overlay(json, f.overlay);
  if (f.hashes) {
    json_file_digests(json, f.digests);
    if (f.pe) json_authentihash(json, f.authentihash);
    json_entropy(json, f.digests.file_entropy, f.pe ? &f.entropies : nullptr);
    if (f.pe) json_checksum(json, f.digests);
  }
  if (!f.anomalies.empty()) json_anomalies(json, f.anomalies);
}

void text_signing_digests(const SigningFields& f) {
  if (!f.hashes) return;
  text_file_digests(f.digests);
  if (f.pe) text_authentihash(f.authentihash);
}

void text_signing_overlay(const SigningFields& f) {
  if (f.pe && f.overlay.present) text_overlay(f.overlay, f.hashes ? &f.entropies : nullptr);
  if (f.hashes) text_entropy(f.digests.file_entropy, f.pe ? &f.spans : nullptr, f.pe ? &f.entropies : nullptr);
}

void text_signing_signatures(const SigningFields& f) {
  if (f.signatures.count != 0) text_signatures(f.signatures);
  if (f.hashes && f.pe) text_checksum(f.digests);
}

void text_signing_anomalies(const SigningFields& f) { text_anomalies(f.anomalies, f.spans); }
