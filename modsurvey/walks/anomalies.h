// SPDX-License-Identifier: MIT
// Anomalies: shapes of an image that loaders, signers or other tools treat
// differently from an ordinary file, each named by a stable id with where it
// was found, never as prose. The conditions are exact (see anomalies.cpp);
// none of them is a verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "certificates.h"
#include "overlay.h"

struct NtLayout;
struct AnalysisRecords;

struct AnomalyRecord {
  const char* id;
  // Where: a field of the headers (by its format name, at a file offset), a
  // section (or two), an entry of the certificate table, a descriptor of the
  // import directory (and an entry of its name table), a TLS callback, or
  // the image.
  const char* field = nullptr;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint32_t> section;
  std::optional<std::uint32_t> other_section;
  std::optional<std::uint32_t> certificate_entry;
  std::optional<std::uint32_t> import_descriptor;
  std::optional<std::uint32_t> import_entry;
  std::optional<std::uint32_t> tls_callback;
  std::optional<std::uint64_t> value;
  // The file offset of the section table as the loader finds it (after the
  // optional header of SizeOfOptionalHeader bytes) and as the report reads it
  // (at the layout's fixed place), when they differ.
  std::optional<std::uint64_t> loader_section_table;
  std::optional<std::uint64_t> report_section_table;
};

// What the certificate walk saw, for the anomalies of the table.
struct CertificateSummary {
  std::vector<std::uint32_t> bad_entries;       // unreadable, or a revision or type the format does not name
  std::vector<std::uint32_t> trailing_entries;  // bytes hidden after the DER (more than padding, or not zero)
};

struct AnomalyInputs {
  const std::uint8_t* base;
  const std::uint8_t* nt;
  const NtLayout* layout;
  std::uint32_t file_size;
  const SectionSpans* spans;
  const CertificateTableSite* table;
  const CertificateSummary* certificates;
  const OverlayRecord* overlay;
  // With --hashes: the computed checksum.
  std::optional<std::uint32_t> checksum_computed;
  // The structures' walks (Rich header, imports, TLS, load config), when
  // the caller made them.
  const AnalysisRecords* analysis = nullptr;
};

std::vector<AnomalyRecord> find_anomalies(const AnomalyInputs& in);
