// SPDX-License-Identifier: MIT
// The printers of the certificate table, the overlay, the --hashes fields
// and the anomalies: their JSON members, and their lines of the text
// report's "Analysis:" block. They format records and read no image.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "json_writer.h"
#include "walks/anomalies.h"
#include "walks/certificates.h"
#include "walks/hashes.h"
#include "walks/overlay.h"

// --- JSON ----------------------------------------------------------------
// The member "certificates" is an object: the table's place, then
// json_certificate_entry() for each entry inside its "entries" list.
void json_certificate_table_start(JsonWriter& json, const CertificateTableSite& site);
// One entry; with `hashes` (--hashes), each signature says whether its
// embedded digest equals the image's Authenticode hash.
void json_certificate_entry(JsonWriter& json, const CertificateEntryRecord& entry, const Authentihashes* hashes);
void json_overlay(JsonWriter& json, const OverlayRecord& overlay);
void json_file_digests(JsonWriter& json, const FileDigests& digests);
void json_authentihash(JsonWriter& json, const Authentihashes& hashes);
void json_entropy(JsonWriter& json, const Entropy& file, const RangeEntropies* ranges);
void json_checksum(JsonWriter& json, const FileDigests& digests);
void json_anomalies(JsonWriter& json, const std::vector<AnomalyRecord>& anomalies);

// --- The text of the Analysis block --------------------------------------
// One line each, only for what the file has.
//   hashes: md5 <hex> sha1 <hex> sha256 <hex>
//   authentihash: sha256 <hex>
//   entropy: file 5.123456, .text 6.012345, .data -, overlay 7.900000
void text_file_digests(const FileDigests& digests);
void text_authentihash(const Authentihashes& hashes);
void text_entropy(const Entropy& file, const SectionSpans* spans, const RangeEntropies* ranges);
//   overlay: offset 0x5000, 12345 bytes, entropy 7.912345 (certificate 0x5200+0x1e48, 0 bytes after)
void text_overlay(const OverlayRecord& overlay, const RangeEntropies* ranges);

// What the signature line says about the certificate table.
struct SignatureSummary {
  std::uint32_t count = 0;  // signatures, nested ones included
  bool first_seen = false;
  std::string signer;  // the subject of the first signer's certificate, else its issuer
  std::string digest_algorithm;
  std::optional<bool> matches;  // with --hashes
  bool errors = false;
};
//   signatures: 1, signer CN=..., digest sha256, authentihash matches
void text_signatures(const SignatureSummary& summary);
//   checksum: stored 0x0001a2b3, computed 0x0001a2b3 (valid)
void text_checksum(const FileDigests& digests);
//   anomalies: section_wx(2), timestamp_zero
void text_anomalies(const std::vector<AnomalyRecord>& anomalies, const SectionSpans& spans);

// The hexadecimal text of digest bytes.
std::string hex_text(const std::uint8_t* bytes, std::size_t length);
