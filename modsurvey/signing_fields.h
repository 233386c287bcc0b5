// SPDX-License-Identifier: MIT
// The analyst's fields of signing and file content: the certificate table,
// the overlay, the anomalies and, with --hashes, the digests, the
// Authenticode hash, the entropies and the checksum. collect_signing_fields
// runs the walks once per file; the JSON members and the lines of the
// Analysis block are printed from what it collected.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "json_writer.h"
#include "signing_printers.h"

#include "options.h"

struct AnalysisRecords;

struct SigningFields {
  bool pe = false;  // a PE32 or PE32+ image: everything but the file's digests needs one
  const std::uint8_t* nt = nullptr;
  const NtLayout* layout = nullptr;
  CertificateTableSite table;
  SectionSpans spans;
  OverlayRecord overlay;
  CertificateSummary certificates;
  SignatureSummary signatures;
  std::vector<AnomalyRecord> anomalies;
  bool hashes = false;  // the fields below were computed
  FileDigests digests;
  Authentihashes authentihash;
  RangeEntropies entropies;
};

// The anomalies of the structures (Rich header, imports, TLS, load config)
// come from `analysis`, the file's walk_analysis, when it is given.
SigningFields collect_signing_fields(const std::uint8_t* base, std::uint32_t length, bool hashes,
                                     const AnalysisRecords* analysis = nullptr);

// The members "certificates", "overlay", "hashes", "authentihash",
// "entropy", "checksum" and "anomalies", each only when the file has it.
void json_signing_fields(JsonWriter& json, const std::uint8_t* base, std::uint32_t length,
                         const AnalysisRecords* analysis = nullptr);

// The lines of the Analysis block, in the block's order: the file's digests
// and Authenticode hash first, then the overlay and the entropies, the
// signatures and the checksum, and the anomalies last.
void text_signing_digests(const SigningFields& fields);
void text_signing_overlay(const SigningFields& fields);
void text_signing_signatures(const SigningFields& fields);
void text_signing_anomalies(const SigningFields& fields);

