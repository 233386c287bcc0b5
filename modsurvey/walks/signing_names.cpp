// SPDX-License-Identifier: MIT
// The names of the algorithms of a signature and whether its embedded digest
// is the Authenticode hash: functions of the records alone, which the walks
// and the printers both use (they read no image).
#include <algorithm>
#include <string>
#include <string_view>

#include "certificates.h"
#include "hashes.h"

namespace {

// Both members point at string literals, so a name handed out from a table stays valid for the
// whole run and is never freed.
struct OidName {
  const char* oid;
  const char* name;
};

// authentihash_matches() compares these names by their exact spelling, so a row renamed here must
// be renamed there too.
constexpr OidName digest_names[] = {
    {"1.2.840.113549.2.5", "md5"},         {"1.3.14.3.2.26", "sha1"},
    {"2.16.840.1.101.3.4.2.4", "sha224"},  {"2.16.840.1.101.3.4.2.1", "sha256"},
    {"2.16.840.1.101.3.4.2.2", "sha384"},  {"2.16.840.1.101.3.4.2.3", "sha512"},
};

constexpr OidName signature_names[] = {
    {"1.2.840.113549.1.1.1", "rsaEncryption"},
    {"1.2.840.113549.1.1.4", "md5WithRSAEncryption"},
    {"1.2.840.113549.1.1.5", "sha1WithRSAEncryption"},
    {"1.2.840.113549.1.1.10", "RSASSA-PSS"},
    {"1.2.840.113549.1.1.11", "sha256WithRSAEncryption"},
    {"1.2.840.113549.1.1.12", "sha384WithRSAEncryption"},
    {"1.2.840.113549.1.1.13", "sha512WithRSAEncryption"},
    {"1.2.840.10040.4.3", "dsa-with-sha1"},
    {"1.2.840.10045.4.1", "ecdsa-with-SHA1"},
    {"1.2.840.10045.4.3.2", "ecdsa-with-SHA256"},
    {"1.2.840.10045.4.3.3", "ecdsa-with-SHA384"},
    {"1.2.840.10045.4.3.4", "ecdsa-with-SHA512"},
};

// N is deduced from the array, so a table can gain rows without a count to maintain. The whole
// dotted text must match; an unlisted OID gives nullptr, which callers have to test.
template <std::size_t N>
const char* name_in(const OidName (&table)[N], const std::string& oid) {
  for (const OidName& row : table) {
    if (oid == row.oid) return row.name;
  }
  return nullptr;
}

}  // namespace

const char* digest_algorithm_name(const std::string& oid) { return name_in(digest_names, oid); }
const char* signature_algorithm_name(const std::string& oid) { return name_in(signature_names, oid); }

// No value means that no comparison was possible, which differs from false, a digest that was
// compared and differs.
std::optional<bool> authentihash_matches(const Authentihashes& hashes, const SignatureRecord& signature) {
  const char* name = digest_algorithm_name(signature.digest_algorithm);
  if (name == nullptr || signature.digest.data == nullptr) return std::nullopt;
  // The size test comes first because std::equal reads digest.size() bytes from the signature: a
  // 20-byte digest labelled sha256 gives false before any byte is read.
  const auto same = [&](const auto& digest) {
    return signature.digest.size == digest.size() &&
           std::equal(digest.begin(), digest.end(), signature.digest.data);
  };
  const std::string_view n(name);
  // This hash is always present; the others are optional and dereferenced only after their test.
  if (n == "sha256") return same(hashes.sha256);
  if (n == "sha1" && hashes.sha1) return same(*hashes.sha1);
  if (n == "md5" && hashes.md5) return same(*hashes.md5);
  if (n == "sha384" && hashes.sha384) return same(*hashes.sha384);
  if (n == "sha512" && hashes.sha512) return same(*hashes.sha512);
  // Reached for sha224, which has a name but no hash here, and for an absent optional hash.
  return std::nullopt;
}
