// SPDX-License-Identifier: MIT
// The certificate table (data directory 4) and the Authenticode signatures
// in it, as records. The table's directory entry holds a file offset, not an
// RVA. The table is a run of WIN_CERTIFICATE entries (dwLength including the
// 8-byte header, wRevision, wCertificateType, then the certificate), each
// starting at the 8-byte boundary after the one before. An entry of type
// PKCS_SIGNED_DATA holds a PKCS#7 ContentInfo of SignedData, whose content
// is an SpcIndirectDataContent that carries the digest of the image.
//
// The signatures are parsed, never verified: no key is checked and no chain
// is built. The texts in the records are values (a Name in RFC 4514 form, a
// serial number in hexadecimal, a time in ISO 8601); byte runs point into
// the view and were checked against it before they were read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "der.h"

// Where the certificate table lies: the directory entry's offset and size,
// and whether the table is wholly inside the file.
struct CertificateTableSite {
  bool present = false;      // the directory entry is not all zero
  std::uint32_t entry_at = 0;  // the file offset of the directory entry
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  bool inside_file = false;  // offset > 0, size > 0 and offset + size <= the file's size
  const std::uint8_t* table = nullptr;  // the table's first byte, with inside_file
};

struct X509Record {
  std::string subject;  // RFC 4514
  std::string issuer;
  std::string serial;  // hexadecimal
  std::string not_before;  // ISO 8601, or empty when the time has another shape
  std::string not_after;
  std::string signature_algorithm;  // dotted OID
  std::array<std::uint8_t, 20> thumbprint{};  // SHA-1 of the certificate's DER
  const char* error = nullptr;  // the first part that could not be read
};

// A countersignature, as PKCS#9 (a SignerInfo) or as an RFC 3161 time-stamp
// token (a SignedData of TSTInfo).
struct CountersignatureRecord {
  bool rfc3161 = false;
  std::string signing_time;  // ISO 8601, or empty when none was found
  std::string digest_algorithm;  // dotted OID
  const char* error = nullptr;
};

struct SignatureRecord {
  std::size_t der_length = 0;  // all bytes of the ContentInfo
  std::string content_type;      // of the signed content (SpcIndirectDataContent for Authenticode)
  std::string digest_algorithm;  // of the embedded digest, dotted OID
  der::Bytes digest;             // the embedded digest of the image
  std::size_t signer_count = 0;
  std::string signer_issuer;  // of the first SignerInfo
  std::string signer_serial;
  bool has_program_name = false;
  std::string program_name;  // SpcSpOpusInfo's programName, as UTF-8
  std::vector<X509Record> certificates;
  bool certificates_cut = false;  // more certificates than are listed
  std::vector<CountersignatureRecord> countersignatures;
  std::vector<SignatureRecord> nested;  // the signatures of the nested-signature attribute
  const char* error = nullptr;  // the first part that could not be read
};

struct CertificateEntryRecord {
  std::uint32_t index = 0;
  std::uint32_t offset = 0;  // file offset of the entry
  std::uint32_t length = 0;  // dwLength
  std::uint16_t revision = 0;
  std::uint16_t type = 0;
  const char* error = nullptr;  // an entry that could not be read ends the walk
  bool has_signature = false;
  SignatureRecord signature;
  // Bytes after the DER of the signature, inside the entry: beyond the
  // padding to 8 bytes, these are hidden from the digest of the image.
  std::uint64_t trailing_bytes = 0;
  bool trailing_nonzero = false;
};

class CertificateVisitor {
 public:
  virtual void entry(const CertificateEntryRecord& record) = 0;
  // The table could not be walked (placed outside the file, ...): the text
  // says why. Follows the entries that were read.
  virtual void table_error(const char* text) = 0;

 protected:
  ~CertificateVisitor() = default;
};

// The site of the table of the image whose NT headers are at nt, in a file
// of file_size bytes at base. The directory entry is read at the place the
// report reads the data directories.
struct NtLayout;
CertificateTableSite locate_certificate_table(const std::uint8_t* base, const std::uint8_t* nt,
                                              const NtLayout& layout, std::uint32_t file_size);

// Every entry of the table, in file order; the walk ends at the table's end,
// at an entry that cannot be read (after handing it over with its error),
// and when the budget of the report runs out.
void walk_certificates(const CertificateTableSite& site, CertificateVisitor& visitor);

// The signature of a PKCS#7 ContentInfo of SignedData (an entry's bytes
// after its header, or a nested signature). Reads nothing outside `bytes`.
SignatureRecord parse_signature(der::Bytes bytes);

// The name of a digest algorithm by its OID ("sha256"), or null.
const char* digest_algorithm_name(const std::string& oid);
// The name of a signature algorithm by its OID ("sha256WithRSAEncryption"), or null.
const char* signature_algorithm_name(const std::string& oid);
