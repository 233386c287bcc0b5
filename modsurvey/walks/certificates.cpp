// SPDX-License-Identifier: MIT
// The walk of the certificate table and the parse of the Authenticode
// signatures in it (see certificates.h).
#include "certificates.h"

#include "image_view.h"
#include "nt_layout.h"
#include "budget.h"
#include "sha1.h"

namespace {

using der::Bytes;
using der::Element;
using der::Reader;

// How many certificates of one entry are listed, its nested signatures
// included (real signatures carry a handful; the limit keeps the records of
// a hostile entry small).
constexpr std::size_t certificate_limit = 4096;
// How deep nested signatures are followed. Signers nest one level; each
// level lies inside the bytes of the one before, so the walk ends anyway,
// but the depth of the parse stays bounded.
constexpr int nesting_limit = 4;
// How many countersignatures and nested signatures of one signature are kept,
// and how many signatures one entry may hold in all (nested ones included),
// so that the records of an entry stay small whatever its bytes nest.
constexpr std::size_t attribute_limit = 256;
constexpr std::size_t signature_limit = 1024;

// What one entry has parsed so far, against the limits above.
struct Counts {
  std::size_t signatures = 0;
  std::size_t certificates = 0;
};

constexpr const char* oid_signed_data = "1.2.840.113549.1.7.2";
constexpr const char* oid_spc_indirect_data = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* oid_spc_sp_opus_info = "1.3.6.1.4.1.311.2.1.12";
constexpr const char* oid_countersignature = "1.2.840.113549.1.9.6";
constexpr const char* oid_signing_time = "1.2.840.113549.1.9.5";
constexpr const char* oid_rfc3161_timestamp = "1.3.6.1.4.1.311.3.3.1";
constexpr const char* oid_nested_signature = "1.3.6.1.4.1.311.2.4.1";
constexpr const char* oid_tst_info = "1.2.840.113549.1.9.16.1.4";

// The OID of an AlgorithmIdentifier (SEQUENCE { OID, parameters }).
bool algorithm_oid(const Element& algorithm, std::string& out) {
  Reader r(algorithm.contents);
  Element oid;
  if (algorithm.tag != der::tag_sequence || !r.next_if(der::tag_oid, oid)) return false;
  out = der::oid_text(oid.contents);
  return !out.empty();
}

// Attribute ::= SEQUENCE { type OID, values SET OF ANY }: the type and the values.
bool attribute(const Element& a, Bytes& type, Bytes& values) {
  Reader r(a.contents);
  Element t, v;
  if (a.tag != der::tag_sequence || !r.next_if(der::tag_oid, t) || !r.next_if(der::tag_set, v)) return false;
  type = t.contents;
  values = v.contents;
  return true;
}

// The first value of an attribute whose type is `oid` in a SET OF Attribute.
bool find_attribute(Bytes attributes, const char* oid, Element& value) {
  Reader r(attributes);
  Element a;
  while (r.next(a)) {
    Bytes type, values;
    if (attribute(a, type, values) && der::oid_is(type, oid)) return Reader(values).next(value);
  }
  return false;
}

X509Record parse_certificate(const Element& certificate) {
  X509Record record;
  record.thumbprint = sha1(certificate.whole.data, certificate.whole.size);
  Reader outer(certificate.contents);
  Element tbs, field;
  if (certificate.tag != der::tag_sequence || !outer.next_if(der::tag_sequence, tbs)) {
    record.error = "certificate";
    return record;
  }
  Element signature_algorithm;
  if (outer.next(signature_algorithm)) algorithm_oid(signature_algorithm, record.signature_algorithm);
  Reader r(tbs.contents);
  r.next_if(der::context_constructed(0), field);  // version, when not 1
  if (!r.next_if(der::tag_integer, field)) {
    record.error = "serial";
    return record;
  }
  record.serial = der::integer_hex(field.contents);
  Element algorithm, issuer, validity, subject;
  if (!r.next(algorithm) || !r.next_if(der::tag_sequence, issuer) || !der::name_text(issuer.contents, record.issuer)) {
    record.error = "issuer";
    return record;
  }
  if (!r.next_if(der::tag_sequence, validity)) {
    record.error = "validity";
    return record;
  }
  Reader times(validity.contents);
  Element not_before, not_after;
  if (times.next(not_before)) record.not_before = der::time_text(not_before);
  if (times.next(not_after)) record.not_after = der::time_text(not_after);
  if (!r.next_if(der::tag_sequence, subject) || !der::name_text(subject.contents, record.subject)) {
    record.error = "subject";
  }
  return record;
}

// A SignerInfo's issuer and serial, digest algorithm and attributes.
struct SignerInfo {
  std::string issuer, serial, digest_algorithm;
  Bytes authenticated, unauthenticated;
};

bool parse_signer_info(const Element& signer, SignerInfo& out) {
  Reader r(signer.contents);
  Element version, sid, algorithm, field;
  if (signer.tag != der::tag_sequence || !r.next_if(der::tag_integer, version) || !r.next(sid)) return false;
  if (sid.tag == der::tag_sequence) {  // IssuerAndSerialNumber
    Reader s(sid.contents);
    Element issuer, serial;
    if (!s.next_if(der::tag_sequence, issuer) || !der::name_text(issuer.contents, out.issuer) ||
        !s.next_if(der::tag_integer, serial)) {
      return false;
    }
    out.serial = der::integer_hex(serial.contents);
  }
  if (!r.next(algorithm) || !algorithm_oid(algorithm, out.digest_algorithm)) return false;
  if (r.next_if(der::context_constructed(0), field)) out.authenticated = field.contents;
  Element encryption, encrypted;
  if (!r.next(encryption) || !r.next_if(der::tag_octet_string, encrypted)) return false;
  if (r.next_if(der::context_constructed(1), field)) out.unauthenticated = field.contents;
  return true;
}

// The pieces of a ContentInfo of SignedData.
struct SignedData {
  std::string content_type;
  Element content;       // [0] EXPLICIT of the encapsulated content
  bool has_content = false;
  Bytes certificates;    // [0] IMPLICIT SET OF Certificate
  bool has_certificates = false;
  Bytes signer_infos;    // SET OF SignerInfo
};

const char* parse_signed_data(Bytes bytes, SignedData& out, std::size_t& der_length) {
  Element content_info, type, explicit_content, signed_data, field;
  if (!der::read_element(bytes, content_info) || content_info.tag != der::tag_sequence) return "content_info";
  der_length = content_info.whole.size;
  Reader ci(content_info.contents);
  if (!ci.next_if(der::tag_oid, type) || !der::oid_is(type.contents, oid_signed_data)) return "content_type";
  if (!ci.next_if(der::context_constructed(0), explicit_content)) return "signed_data";
  Reader sd_outer(explicit_content.contents);
  if (!sd_outer.next_if(der::tag_sequence, signed_data)) return "signed_data";
  Reader sd(signed_data.contents);
  Element version, algorithms, encapsulated;
  if (!sd.next_if(der::tag_integer, version) || !sd.next_if(der::tag_set, algorithms)) return "digest_algorithms";
  if (!sd.next_if(der::tag_sequence, encapsulated)) return "content";
  Reader enc(encapsulated.contents);
  Element content_type;
  if (!enc.next_if(der::tag_oid, content_type)) return "content";
  out.content_type = der::oid_text(content_type.contents);
  Element wrapped;
  if (enc.next_if(der::context_constructed(0), wrapped)) {
    Reader w(wrapped.contents);
    out.has_content = w.next(out.content);
  }
  if (sd.next_if(der::context_constructed(0), field)) {
    out.certificates = field.contents;
    out.has_certificates = true;
  }
  sd.next_if(der::context_constructed(1), field);  // CRLs
  Element signers;
  if (!sd.next_if(der::tag_set, signers)) return "signer_infos";
  out.signer_infos = signers.contents;
  return nullptr;
}

// The signing time and digest algorithm of an RFC 3161 time-stamp token:
// TSTInfo's genTime and messageImprint.
void parse_rfc3161(Bytes token, CountersignatureRecord& record) {
  SignedData signed_data;
  std::size_t length = 0;
  if ((record.error = parse_signed_data(token, signed_data, length)) != nullptr) return;
  if (signed_data.content_type != oid_tst_info || !signed_data.has_content ||
      signed_data.content.tag != der::tag_octet_string) {
    record.error = "tst_info";
    return;
  }
  Element tst_info, version, policy, imprint, serial, time;
  Reader r(signed_data.content.contents);
  if (!r.next_if(der::tag_sequence, tst_info)) {
    record.error = "tst_info";
    return;
  }
  Reader t(tst_info.contents);
  if (!t.next_if(der::tag_integer, version) || !t.next_if(der::tag_oid, policy) ||
      !t.next_if(der::tag_sequence, imprint) || !t.next_if(der::tag_integer, serial) ||
      !t.next_if(der::tag_generalized_time, time)) {
    record.error = "tst_info";
    return;
  }
  Reader i(imprint.contents);
  Element algorithm;
  if (i.next(algorithm)) algorithm_oid(algorithm, record.digest_algorithm);
  record.signing_time = der::time_text(time);
}

void parse_pkcs9(const Element& signer, CountersignatureRecord& record) {
  SignerInfo info;
  if (!parse_signer_info(signer, info)) {
    record.error = "signer_info";
    return;
  }
  record.digest_algorithm = info.digest_algorithm;
  Element time;
  if (find_attribute(info.authenticated, oid_signing_time, time)) record.signing_time = der::time_text(time);
}

// SpcSpOpusInfo ::= SEQUENCE { programName [0] EXPLICIT SpcString OPTIONAL, ... }
// SpcString ::= CHOICE { unicode [0] IMPLICIT BMPString, ascii [1] IMPLICIT IA5String }
void parse_program_name(const Element& opus, SignatureRecord& record) {
  Reader r(opus.contents);
  Element name, value;
  if (opus.tag != der::tag_sequence || !r.next_if(der::context_constructed(0), name)) return;
  Reader n(name.contents);
  if (!n.next(value)) return;
  if (value.tag == der::context_primitive(0)) value.tag = der::tag_bmp_string;
  else if (value.tag == der::context_primitive(1)) value.tag = der::tag_ia5_string;
  else return;
  record.has_program_name = der::string_text(value, record.program_name);
}

SignatureRecord parse_signature_at(Bytes bytes, int depth, Counts& counts);

void parse_unauthenticated(Bytes attributes, SignatureRecord& record, int depth, Counts& counts) {
  Reader r(attributes);
  Element a;
  while (r.next(a)) {
    Bytes type, values;
    if (!attribute(a, type, values)) continue;
    const bool pkcs9 = der::oid_is(type, oid_countersignature);
    const bool rfc3161 = der::oid_is(type, oid_rfc3161_timestamp);
    const bool nested = der::oid_is(type, oid_nested_signature);
    Reader v(values);
    Element value;
    while (v.next(value)) {
      if (pkcs9 || rfc3161) {
        if (record.countersignatures.size() == attribute_limit) break;
        CountersignatureRecord counter;
        counter.rfc3161 = rfc3161;
        if (pkcs9) parse_pkcs9(value, counter);
        else parse_rfc3161(value.whole, counter);
        record.countersignatures.push_back(std::move(counter));
      } else if (nested && depth < nesting_limit && record.nested.size() < attribute_limit &&
                 counts.signatures < signature_limit) {
        record.nested.push_back(parse_signature_at(value.whole, depth + 1, counts));
      }
    }
  }
}

SignatureRecord parse_signature_at(Bytes bytes, int depth, Counts& counts) {
  ++counts.signatures;
  SignatureRecord record;
  SignedData signed_data;
  if ((record.error = parse_signed_data(bytes, signed_data, record.der_length)) != nullptr) return record;
  record.content_type = signed_data.content_type;
  if (signed_data.content_type == oid_spc_indirect_data) {
    // SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
    //                                       messageDigest DigestInfo }
    Reader r(signed_data.content.contents);
    Element data, digest_info, algorithm, digest;
    if (!signed_data.has_content || signed_data.content.tag != der::tag_sequence || !r.next(data) ||
        !r.next_if(der::tag_sequence, digest_info)) {
      record.error = "indirect_data";
      return record;
    }
    Reader d(digest_info.contents);
    if (!d.next(algorithm) || !algorithm_oid(algorithm, record.digest_algorithm) ||
        !d.next_if(der::tag_octet_string, digest)) {
      record.error = "digest";
      return record;
    }
    record.digest = digest.contents;
  }
  if (signed_data.has_certificates) {
    Reader certificates(signed_data.certificates);
    Element certificate;
    while (certificates.next(certificate)) {
      // Attribute certificates and other choices ([0]..[3]) are not X.509 ones.
      if (certificate.tag != der::tag_sequence) continue;
      if (counts.certificates == certificate_limit) {
        record.certificates_cut = true;
        break;
      }
      ++counts.certificates;
      record.certificates.push_back(parse_certificate(certificate));
    }
    if (certificates.failed()) record.error = "certificates";
  }
  Reader signers(signed_data.signer_infos);
  Element signer;
  while (signers.next(signer)) {
    if (record.signer_count++ != 0) continue;
    SignerInfo info;
    if (!parse_signer_info(signer, info)) {
      if (record.error == nullptr) record.error = "signer_info";
      continue;
    }
    record.signer_issuer = std::move(info.issuer);
    record.signer_serial = std::move(info.serial);
    Element opus;
    if (find_attribute(info.authenticated, oid_spc_sp_opus_info, opus)) parse_program_name(opus, record);
    parse_unauthenticated(info.unauthenticated, record, depth, counts);
  }
  if (signers.failed() && record.error == nullptr) record.error = "signer_infos";
  return record;
}

}  // namespace


SignatureRecord parse_signature(der::Bytes bytes) {
  Counts counts;
  return parse_signature_at(bytes, 0, counts);
}

CertificateTableSite locate_certificate_table(const std::uint8_t* base, const std::uint8_t* nt,
                                              const NtLayout& layout, std::uint32_t file_size) {
  CertificateTableSite site;
  // The NT headers were probed whole with their layout, directories included.
  const std::uint8_t* entry = nt + layout.data_directories + sizeof(IMAGE_DATA_DIRECTORY) * pe::IMAGE_DIRECTORY_ENTRY_SECURITY;
  site.entry_at = static_cast<std::uint32_t>(entry - base);
  site.offset = load_field(entry, &IMAGE_DATA_DIRECTORY::VirtualAddress);
  site.size = load_field(entry, &IMAGE_DATA_DIRECTORY::Size);
  site.present = site.offset != 0 || site.size != 0;
  site.inside_file = site.offset != 0 && site.size != 0 && std::uint64_t{site.offset} + site.size <= file_size;
  if (site.inside_file) site.table = base + site.offset;
  return site;
}

void walk_certificates(const CertificateTableSite& site, CertificateVisitor& visitor) {
  if (!site.present) return;
  if (!site.inside_file) return visitor.table_error("certificate table outside the file");
  std::uint64_t at = 0;
  for (std::uint32_t index = 0; at < site.size; ++index) {
    CertificateEntryRecord record;
    record.index = index;
    record.offset = static_cast<std::uint32_t>(site.offset + at);
    const std::uint8_t* entry = site.table + at;
    if (site.size - at < 8 || !is_readable(entry, 8)) {
      record.error = "entry header runs past the table";
      return visitor.entry(record);
    }
    record.length = load_u32(entry);
    record.revision = load_u16(entry + 4);
    record.type = load_u16(entry + 6);
    if (record.length < 8) {
      record.error = "entry length below 8";
      return visitor.entry(record);
    }
    if (record.length > site.size - at || !is_readable(entry, record.length)) {
      record.error = "entry runs past the table";
      return visitor.entry(record);
    }
    // The parse reads each byte of the entry a bounded number of times.
    out_work(record.length);
    if (record.type == 2) {
      record.has_signature = true;
      record.signature = parse_signature(der::Bytes{entry + 8, record.length - 8u});
      if (record.signature.der_length != 0) {
        record.trailing_bytes = record.length - 8u - record.signature.der_length;
        for (std::size_t i = 8 + record.signature.der_length; i < record.length; ++i) {
          if (entry[i] != 0) record.trailing_nonzero = true;
        }
      }
    }
    visitor.entry(record);
    // The next entry starts at the 8-byte boundary after this one; dwLength
    // is at least 8, so the walk always advances.
    at += (std::uint64_t{record.length} + 7) & ~std::uint64_t{7};
  }
}
