// SPDX-License-Identifier: MIT
// The JSON members of the certificate table, the overlay, the --hashes
// fields and the anomalies (see signing_printers.h).
#include <cinttypes>
#include <cstdio>

#include "signing_printers.h"

namespace {

// Turns the records of certificates, overlay, digests, entropy, checksum and anomalies into JSON,
// as members or list elements at the place where the caller has left the one shared JsonWriter.
// Scope objects open a nested object or list and close it at the end of their block, so the braces
// and the order of the statements decide where a member lands. json_certificate_entry() hands its
// signature to json_signature(), which calls itself for nested ones. The small helpers before them
// settle which missing values are left out and which become null.
const char* certificate_type_name(std::uint16_t type) {
  switch (type) {
    case 1: return "WIN_CERT_TYPE_X509";
    case 2: return "WIN_CERT_TYPE_PKCS_SIGNED_DATA";
    case 3: return "WIN_CERT_TYPE_RESERVED_1";
    case 4: return "WIN_CERT_TYPE_TS_STACK_SIGNED";
    default: return nullptr;
  }
}

// Writes an algorithm as an object of its identifier and name. An empty identifier drops the whole
// member, while an identifier without a known name keeps its "oid" and gets a null "name", so a
// reader can still look it up.
void algorithm(JsonWriter& json, std::string_view key, const std::string& oid, const char* name) {
  if (oid.empty()) return;
  JsonObjectScope scope(json.key(key));
  json.member_text("oid", oid);
  json.member_text_or_null("name", name);
}

void text_member(JsonWriter& json, std::string_view key, const std::string& value) {
  json.file_text_member(key, value.data(), value.size());
}

// Unlike algorithm(), this keeps the key when the value is missing: an empty time becomes null, so
// "not_before", "not_after" and "signing_time" are present in each object that has them.
void time_member(JsonWriter& json, std::string_view key, const std::string& value) {
  if (value.empty()) {
    json.key(key).null();
  } else {
    json.member_text(key, value);
  }
}

// Writes a bare value, so the caller must have written a key or be inside a list. An undefined
// entropy becomes null, which keeps it apart from a measured entropy of zero.
void entropy_value(JsonWriter& json, const Entropy& e) {
  if (e.defined) {
    json.millionths(e.millionths);
  } else {
    json.null();
  }
}

void json_signature(JsonWriter& json, const SignatureRecord& s, const Authentihashes* hashes) {
  JsonObjectScope scope(json);
  json.member("der_length", s.der_length);
  if (!s.content_type.empty()) json.member_text("content_type", s.content_type);
  algorithm(json, "digest_algorithm", s.digest_algorithm, digest_algorithm_name(s.digest_algorithm));
  if (s.digest.data != nullptr) json.member_text("digest", hex_text(s.digest.data, s.digest.size));
  // The comparison needs both the image's hashes and an embedded digest; without either, the key
  // is absent. With both, an empty optional from authentihash_matches() is written as null: no
  // verdict, as distinct from false.
  if (hashes != nullptr && s.digest.data != nullptr) {
    const std::optional<bool> matches = authentihash_matches(*hashes, s);
    json.key("authentihash_matches");
    matches ? json.boolean(*matches) : json.null();
  }
  json.member("signer_count", s.signer_count);
  // Either part is enough to open "signer", so a serial without an issuer is still reported,
  // beside an empty issuer text.
  if (!s.signer_issuer.empty() || !s.signer_serial.empty()) {
    JsonObjectScope signer(json.key("signer"));
    text_member(json, "issuer", s.signer_issuer);
    json.member_text("serial", s.signer_serial);
  }
  if (s.has_program_name) text_member(json, "program_name", s.program_name);
  {
    // This list is written even when it is empty, unlike "countersignatures" and "nested" below.
    // The enclosing block closes it before "certificates_cut", which belongs to the signature and
    // not to the list.
    JsonArrayScope list(json.key("certificates"));
    for (const X509Record& c : s.certificates) {
      JsonObjectScope cert(json);
      text_member(json, "subject", c.subject);
      text_member(json, "issuer", c.issuer);
      json.member_text("serial", c.serial);
      time_member(json, "not_before", c.not_before);
      time_member(json, "not_after", c.not_after);
      algorithm(json, "signature_algorithm", c.signature_algorithm, signature_algorithm_name(c.signature_algorithm));
      json.member_text("sha1", hex_text(c.thumbprint.data(), c.thumbprint.size()));
      if (c.error != nullptr) json.member_text("error", c.error);
    }
  }
  if (s.certificates_cut) json.key("certificates_cut").boolean(true);
  if (!s.countersignatures.empty()) {
    JsonArrayScope list(json.key("countersignatures"));
    for (const CountersignatureRecord& c : s.countersignatures) {
      JsonObjectScope counter(json);
      json.member_text("kind", c.rfc3161 ? "rfc3161" : "pkcs9");
      time_member(json, "signing_time", c.signing_time);
      algorithm(json, "digest_algorithm", c.digest_algorithm, digest_algorithm_name(c.digest_algorithm));
      if (c.error != nullptr) json.member_text("error", c.error);
    }
  }
  if (!s.nested.empty()) {
    JsonArrayScope list(json.key("nested"));
    // Each nested signature is written in full by the same function, with the same hashes, so its
    // own digest gets its own "authentihash_matches". The depth of the JSON follows the depth of
    // the records.
    for (const SignatureRecord& n : s.nested) json_signature(json, n, hashes);
  }
  if (s.error != nullptr) json.member_text("error", s.error);
}

}  // namespace

std::string hex_text(const std::uint8_t* bytes, std::size_t length) {
  return der::hex(der::Bytes{bytes, length});
}

// Opens no object of its own, unlike json_overlay(): the two members go straight into the object
// that the caller has open and must close.
void json_certificate_table_start(JsonWriter& json, const CertificateTableSite& site) {
  json.member("offset", site.offset).member("size", site.size);
}

void json_certificate_entry(JsonWriter& json, const CertificateEntryRecord& e, const Authentihashes* hashes) {
  JsonObjectScope scope(json);
  json.member("index", e.index).member("offset", e.offset);
  // A zero length together with an error drops the header fields, leaving index, offset and error.
  // A zero length without an error is still written, and so is a nonzero length with one: length 8
  // plus an error gives both.
  if (e.length != 0 || e.error == nullptr) {
    json.member("length", e.length).member("revision", e.revision).member("type", e.type);
    json.member_text_or_null("type_name", certificate_type_name(e.type));
  }
  if (e.has_signature) {
    json.key("signature");
    json_signature(json, e.signature, hashes);
    // Trailing bytes are counted from the end of the signature's DER data, so they are written
    // only when that data has a length.
    if (e.signature.der_length != 0) {
      json.member("trailing_bytes", e.trailing_bytes);
      json.key("trailing_nonzero").boolean(e.trailing_nonzero);
    }
  }
  if (e.error != nullptr) json.member_text("error", e.error);
}

void json_overlay(JsonWriter& json, const OverlayRecord& o) {
  JsonObjectScope scope(json.key("overlay"));
  json.member("offset", o.offset).member("size", o.size);
  if (o.certificate_inside) {
    {
      // The inner block ends the "certificate" object before the two members below, which describe
      // the overlay around the certificate and belong to "overlay" itself.
      JsonObjectScope certificate(json.key("certificate"));
      json.member("offset", o.certificate_offset).member("size", o.certificate_size);
    }
    json.member("data_before_certificate", o.before_certificate);
    json.member("data_after_certificate", o.after_certificate);
  }
}

void json_file_digests(JsonWriter& json, const FileDigests& d) {
  JsonObjectScope scope(json.key("hashes"));
  json.member_text("md5", hex_text(d.md5.data(), d.md5.size()));
  json.member_text("sha1", hex_text(d.sha1.data(), d.sha1.size()));
  json.member_text("sha256", hex_text(d.sha256.data(), d.sha256.size()));
}

void json_authentihash(JsonWriter& json, const Authentihashes& h) {
  JsonObjectScope scope(json.key("authentihash"));
  json.member_text("sha256", hex_text(h.sha256.data(), h.sha256.size()));
  // SHA-256 is always there; the other digests are optional, and a missing one is left out rather
  // than written as null.
  if (h.sha1) json.member_text("sha1", hex_text(h.sha1->data(), h.sha1->size()));
  if (h.md5) json.member_text("md5", hex_text(h.md5->data(), h.md5->size()));
  if (h.sha384) json.member_text("sha384", hex_text(h.sha384->data(), h.sha384->size()));
  if (h.sha512) json.member_text("sha512", hex_text(h.sha512->data(), h.sha512->size()));
}

void json_entropy(JsonWriter& json, const Entropy& file, const RangeEntropies* ranges) {
  JsonObjectScope scope(json.key("entropy"));
  json.key("file");
  entropy_value(json, file);
  // Without ranges the object holds "file" alone; the scope still closes it on this early return.
  if (ranges == nullptr) return;
  {
    JsonArrayScope list(json.key("sections"));
    // A section with undefined entropy still takes its place as null, so the positions in this
    // list match those in the record's list.
    for (const Entropy& e : ranges->sections) entropy_value(json, e);
  }
  if (ranges->overlay_present) {
    json.key("overlay");
    entropy_value(json, ranges->overlay);
  }
  if (ranges->certificate_in_overlay) {
    json.key("overlay_without_certificate");
    entropy_value(json, ranges->overlay_without_certificate);
  }
}

void json_checksum(JsonWriter& json, const FileDigests& d) {
  JsonObjectScope scope(json.key("checksum"));
  json.member("stored", d.checksum_stored).member("computed", d.checksum_computed);
  json.key("valid");
  // A stored checksum of 0 is taken as not set, so "valid" is null instead of false. With stored
  // 0x1a2b3, a computed 0x1a2b3 gives true and 0x1a2b4 gives false.
  d.checksum_stored == 0 ? json.null() : json.boolean(d.checksum_stored == d.checksum_computed);
}

void json_anomalies(JsonWriter& json, const std::vector<AnomalyRecord>& anomalies) {
  JsonArrayScope list(json.key("anomalies"));
  for (const AnomalyRecord& a : anomalies) {
    JsonObjectScope item(json);
    json.member_text("id", a.id);
    {
      // "where" is written even when none of its members apply, and then it is an empty object.
      // The tests below ask whether a place is present, not whether it is nonzero, so section 0 or
      // offset 0 is written too.
      JsonObjectScope where(json.key("where"));
      if (a.field != nullptr) json.member_text("field", a.field);
      if (a.offset) json.member("offset", *a.offset);
      if (a.section) json.member("section", *a.section);
      if (a.other_section) json.member("other_section", *a.other_section);
      if (a.certificate_entry) json.member("certificate_entry", *a.certificate_entry);
      if (a.import_descriptor) json.member("import_descriptor", *a.import_descriptor);
      if (a.import_entry) json.member("import_entry", *a.import_entry);
      if (a.tls_callback) json.member("tls_callback", *a.tls_callback);
    }
    if (a.value) json.member("value", *a.value);
    if (a.loader_section_table) json.member("loader_section_table", *a.loader_section_table);
    if (a.report_section_table) json.member("report_section_table", *a.report_section_table);
  }
}
