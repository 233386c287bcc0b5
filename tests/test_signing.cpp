// SPDX-License-Identifier: MIT
// The certificate table and its signatures, the overlay, --hashes (digests,
// the Authenticode hash, entropy, the PE checksum), the anomalies and their
// lines of the Analysis block: the readers in process, and the program on
// the signed samples and on crafted images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "der.h"
#include "image_builder.h"
#ifdef PE32_JSON_CHECKS
#include "json_check.h"
#endif
#include "md5.h"
#include "run_program.h"
#include "sha1.h"
#include "sha256.h"
#include "sha512.h"
#include "hashes.h"

namespace {

template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& digest) {
  return der::hex(der::Bytes{digest.data(), N});
}

const std::uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// --- Digests ---------------------------------------------------------------

struct DigestVector {
  std::string message;
  const char* md5;
  const char* sha1;
  const char* sha256;
};

// RFC 1321's suite for MD5; FIPS 180 (and RFC 3174) "abc" and the 448-bit
// message for SHA-1 and SHA-256, and the empty message for all three.
const DigestVector digest_vectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", nullptr, nullptr},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", nullptr, nullptr},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", nullptr, nullptr},
};

// Both paths of SHA-1 and SHA-256 (the processor's extensions where it has
// them, and the portable code) give the standard digests.
TEST(Digests, StandardVectorsOnEveryPath) {
  for (bool extensions : {true, false}) {
    sha1_detail::allow_cpu_extensions = sha256_detail::allow_cpu_extensions = extensions;
    for (const DigestVector& v : digest_vectors) {
      SCOPED_TRACE(v.message + (extensions ? " (extensions)" : " (portable)"));
      EXPECT_EQ(hex(md5(bytes_of(v.message), v.message.size())), v.md5);
      if (v.sha1) {
        EXPECT_EQ(hex(sha1(bytes_of(v.message), v.message.size())), v.sha1);
      }
      if (v.sha256) {
        EXPECT_EQ(hex(sha256(bytes_of(v.message), v.message.size())), v.sha256);
      }
    }
    const std::string million(1000000, 'a');
    EXPECT_EQ(hex(sha1(bytes_of(million), million.size())), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(hex(sha256(bytes_of(million), million.size())),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(hex(md5(bytes_of(million), million.size())), "7707d6ae4e027c70eea2a935c2296f21");
  }
  // SHA-384 and SHA-512 (portable only), FIPS 180 "abc" and the empty message.
  EXPECT_EQ(hex(sha512(bytes_of("abc"), 3)),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(hex(sha384(bytes_of("abc"), 3)),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
  EXPECT_EQ(hex(sha384(bytes_of(""), 0)),
            "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b");
  const std::string million(1000000, 'a');
  EXPECT_EQ(hex(sha512(bytes_of(million), million.size())),
            "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
            "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
  sha1_detail::allow_cpu_extensions = sha256_detail::allow_cpu_extensions = true;
}

// Fed in pieces of every size around the block boundary, the digests are
// those of the whole buffer, on both paths.
TEST(Digests, PiecesGiveTheDigestOfTheWhole) {
  std::vector<std::uint8_t> data(777);
  std::mt19937 random(7);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(random());
  for (bool extensions : {true, false}) {
    sha1_detail::allow_cpu_extensions = sha256_detail::allow_cpu_extensions = extensions;
    const auto whole5 = md5(data.data(), data.size());
    const auto whole1 = sha1(data.data(), data.size());
    const auto whole256 = sha256(data.data(), data.size());
    for (std::size_t step : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
      Md5 m;
      Sha1 s1;
      Sha256 s256;
      for (std::size_t at = 0; at < data.size(); at += step) {
        const std::size_t n = std::min(step, data.size() - at);
        m.update(data.data() + at, n);
        s1.update(data.data() + at, n);
        s256.update(data.data() + at, n);
      }
      EXPECT_EQ(m.final(), whole5) << step;
      EXPECT_EQ(s1.final(), whole1) << step;
      EXPECT_EQ(s256.final(), whole256) << step;
    }
  }
  sha1_detail::allow_cpu_extensions = sha256_detail::allow_cpu_extensions = true;
}

// --- Entropy and checksum ----------------------------------------------------

Entropy entropy_of_counts(std::initializer_list<std::uint64_t> counts, std::uint64_t repeat_first = 1) {
  std::uint64_t histogram[256] = {};
  int i = 0;
  for (std::uint64_t c : counts) histogram[i++] = c;
  for (int j = i; j < i + static_cast<int>(repeat_first) - 1 && j < 256; ++j) histogram[j] = 1;
  return entropy_of(histogram);
}

// The digits are computed in integer arithmetic and pinned here against
// values worked out to 50 digits: the same on every platform.
TEST(Entropy, DigitsArePinned) {
  struct Case {
    std::initializer_list<std::uint64_t> counts;
    std::uint64_t ones_after;  // so many more values that occur once
    std::uint32_t millionths;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, 1, 1846439},
      {{7, 1}, 1, 543564},
      {{1, 1, 1}, 1, 1584963},
      {{1, 1, 3, 2, 1, 1, 1, 1}, 1, 2845351},  // "hello world"
      {{1000000}, 256, 5449},                  // one value a million times, 255 others once
      {{3000000000u, 1}, 1, 0},
      {{5}, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(entropy_of_counts(c.counts, c.ones_after).millionths, c.millionths);
  std::uint64_t uniform[256];
  for (std::uint64_t& c : uniform) c = 12345;
  EXPECT_EQ(entropy_of(uniform).millionths, 8000000u);
  std::uint64_t empty[256] = {};
  EXPECT_FALSE(entropy_of(empty).defined);
}

TEST(Entropy, FixedPointLogarithmIsExact) {
  for (std::uint64_t x : {1ull, 2ull, 3ull, 1000ull, 65535ull, 1000003ull, 0xFFFFFFFFull, 0x123456789ABCull}) {
    const double ours = static_cast<double>(log2_fixed48(x)) / 281474976710656.0;
    EXPECT_NEAR(ours, std::log2(static_cast<double>(x)), 1e-12) << x;
  }
}

// The word sum folded at every step, as the checksum is described, against
// ours that folds once at the end; odd lengths and a field at an odd offset.
std::uint32_t checksum_step_by_step(const std::vector<std::uint8_t>& file, std::size_t field) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    std::uint32_t lo = i >= field && i < field + 4 ? 0 : file[i];
    std::uint32_t hi = i + 1 >= file.size() || (i + 1 >= field && i + 1 < field + 4) ? 0 : file[i + 1];
    sum += lo | (hi << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return sum + static_cast<std::uint32_t>(file.size());
}

TEST(Checksum, EqualsTheStepByStepSum) {
  std::mt19937 random(21);
  for (std::size_t length : {0u, 1u, 2u, 7u, 200u, 4097u, 100000u}) {
    for (std::size_t field : {0u, 3u, 88u, 150u}) {
      std::vector<std::uint8_t> file(length);
      for (std::uint8_t& b : file) b = static_cast<std::uint8_t>(random() | (length == 100000 ? 0xF0 : 0));
      EXPECT_EQ(pe_checksum(file.data(), static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(field)),
                checksum_step_by_step(file, field))
          << length << " " << field;
    }
  }
}

// --- DER ------------------------------------------------------------------

std::vector<std::uint8_t> tlv(std::uint8_t tag, const std::vector<std::uint8_t>& contents) {
  std::vector<std::uint8_t> out{tag};
  const std::size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else if (n < 0x10000) {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x83, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                           static_cast<std::uint8_t>(n)});
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

TEST(Der, MalformedElementsAreRefused) {
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},                                // nothing
      {0x30},                            // no length
      {0x30, 0x80, 0x00, 0x00},          // indefinite length
      {0x30, 0x05, 0x01, 0x02},          // contents past the bytes
      {0x30, 0x85, 1, 0, 0, 0, 0},       // five length octets
      {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0},  // a length near 4 GiB
      {0x1F, 0x81, 0x01, 0x00},          // a high tag number
      {0x30, 0x82, 0x01},                // length octets cut short
  };
  for (const auto& b : bad) {
    der::Element e;
    EXPECT_FALSE(der::read_element(der::Bytes{b.data(), b.size()}, e)) << b.size();
  }
  // A child that runs past its parent ends the parent's reader with a failure.
  const std::vector<std::uint8_t> parent = {0x30, 0x04, 0x04, 0x05, 0x01, 0x02, 0xFF, 0xFF};
  der::Element outer, child;
  ASSERT_TRUE(der::read_element(der::Bytes{parent.data(), parent.size()}, outer));
  der::Reader r(outer.contents);
  EXPECT_FALSE(r.next(child));
  EXPECT_TRUE(r.failed());
}

TEST(Der, NamesInRfc4514Form) {
  const auto attribute = [](std::vector<std::uint8_t> oid, std::uint8_t tag, const std::string& value) {
    std::vector<std::uint8_t> pair = tlv(0x06, oid);
    const std::vector<std::uint8_t> v = tlv(tag, std::vector<std::uint8_t>(value.begin(), value.end()));
    pair.insert(pair.end(), v.begin(), v.end());
    return tlv(0x30, pair);
  };
  const auto rdn = [](std::vector<std::vector<std::uint8_t>> values) {
    std::vector<std::uint8_t> set;
    for (const auto& v : values) set.insert(set.end(), v.begin(), v.end());
    return tlv(0x31, set);
  };
  const std::vector<std::uint8_t> c = {0x55, 0x04, 0x06}, o = {0x55, 0x04, 0x0A}, cn = {0x55, 0x04, 0x03},
                                  ou = {0x55, 0x04, 0x0B}, odd = {0x2A, 0x03, 0x04};
  std::vector<std::uint8_t> name;
  for (const auto& part : {rdn({attribute(c, 0x13, "DE")}), rdn({attribute(o, 0x0C, "A, B+C \"q\" <x>;\\")}),
                           rdn({attribute(cn, 0x0C, " #lead"), attribute(ou, 0x0C, "trail ")}),
                           rdn({attribute(odd, 0x0C, "z")})}) {
    name.insert(name.end(), part.begin(), part.end());
  }
  std::string text;
  ASSERT_TRUE(der::name_text(der::Bytes{name.data(), name.size()}, text));
  EXPECT_EQ(text, "1.2.3.4=#0c017a,CN=\\ #lead+OU=trail\\ ,O=A\\, B\\+C \\\"q\\\" \\<x\\>\\;\\\\,C=DE");
  // BMPString with a surrogate pair, and an OID past 64 bits.
  der::Element bmp;
  const std::vector<std::uint8_t> b = {0x1E, 0x06, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00};
  ASSERT_TRUE(der::read_element(der::Bytes{b.data(), b.size()}, bmp));
  std::string s;
  ASSERT_TRUE(der::string_text(bmp, s));
  EXPECT_EQ(s, "A\xF0\x9F\x98\x80");
  const std::vector<std::uint8_t> long_oid(12, 0xFF);
  std::vector<std::uint8_t> oid = long_oid;
  oid.push_back(0x01);
  EXPECT_EQ(der::oid_text(der::Bytes{oid.data(), oid.size()}), "");
}

// --- The program -----------------------------------------------------------

const std::string signed_sample = std::string(TESTDATA_DIR) + "/signed/sample-signed.dll";
const std::string signed_sample64 = std::string(TESTDATA_DIR) + "/signed/sample64-signed.dll";
const std::string signed_sample384 = std::string(TESTDATA_DIR) + "/signed/sample-sha384-signed.dll";

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void expect_in(const std::string& text, const std::vector<std::string>& parts) {
  for (const std::string& p : parts) EXPECT_NE(text.find(p), std::string::npos) << p << "\n" << text.substr(0, 4000);
}

// Where the JSON checks run (they parse with the host's python3).
void expect_schema_valid(const std::string& json_lines) {
#ifdef PE32_JSON_CHECKS
  const JsonCheck check = schema_check(std::string(SCHEMA_DIR) + "/modsurvey.schema.json", json_lines);
  EXPECT_TRUE(check.ok) << check.text;
#else
  (void)json_lines;
#endif
}

// The signed samples: the signature, its certificates (the signer's
// organisation holds a comma), the RFC 3161 time stamp, the nested SHA-1
// signature, and both digests matching the Authenticode hash.
TEST(Signing, SignedSamples) {
  const RunResult r = run_modsurvey({"--hashes", "--json", signed_sample, signed_sample64, signed_sample384});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_schema_valid(r.out);
  const std::string first = r.out.substr(0, r.out.find('\n'));
  expect_in(first, {
      "\"certificates\":{\"offset\":6656,\"size\":8216,\"entries\":[{\"index\":0,\"offset\":6656,\"length\":8216,"
      "\"revision\":512,\"type\":2,\"type_name\":\"WIN_CERT_TYPE_PKCS_SIGNED_DATA\",\"signature\":{",
      "\"content_type\":\"1.3.6.1.4.1.311.2.1.4\",\"digest_algorithm\":{\"oid\":\"2.16.840.1.101.3.4.2.1\","
      "\"name\":\"sha256\"}",
      "\"authentihash_matches\":true,\"signer_count\":1,\"signer\":{\"issuer\":\"CN=Test Code Signing Root,"
      "O=Test Root,C=DE\",\"serial\":\"a1b2c3d4e5f60718\"},\"program_name\":\"Sample Program\"",
      "\"subject\":\"CN=Example Signer,O=Example\\\\, Inc.,C=DE\"",
      "\"countersignatures\":[{\"kind\":\"rfc3161\",\"signing_time\":\"2023-11-14T22:13:20Z\"",
      "\"nested\":[{",
      "\"name\":\"sha1\"},\"digest\":",
      "\"overlay\":{\"offset\":6656,\"size\":8216,\"certificate\":{\"offset\":6656,\"size\":8216},"
      "\"data_before_certificate\":0,\"data_after_certificate\":0}",
      "\"checksum\":{\"stored\":",
      "\"valid\":true}",
  });
  // Both signatures match; none differs.
  EXPECT_EQ(first.find("\"authentihash_matches\":false"), std::string::npos);
  EXPECT_NE(first.find("\"authentihash_matches\":true", first.find("\"nested\"")), std::string::npos);
  // The samples are signed with their padding in the entry: 3 and fewer bytes, not hidden data.
  EXPECT_EQ(first.find("certificate_trailing_bytes"), std::string::npos);
  const std::string second = r.out.substr(first.size() + 1, r.out.find('\n', first.size() + 1) - first.size());
  expect_in(second, {"\"authentihash_matches\":true", "\"format\":\"PE32+\""});
  const std::string third = r.out.substr(first.size() + second.size() + 1);
  expect_in(third, {"\"name\":\"sha384\"},\"digest\":", "\"authentihash_matches\":true",
                    "\"authentihash\":{\"sha256\":"});
  EXPECT_NE(third.find("\"sha384\":\"", third.find("\"authentihash\"")), std::string::npos);
  // The Analysis block of the same file: the signer by its certificate's subject.
  const RunResult text = run_modsurvey({"-a", "--hashes", signed_sample});
  expect_in(text.out, {"\nVersion Info:\n", "\n\nAnalysis:\n  hashes: md5 ",
                       "\n  overlay: offset 0x1a00, 8216 bytes (certificate 0x1a00+0x2018, 0 bytes after)\n",
                       "\n  signatures: 2, signer CN=Example Signer,O=Example\\, Inc.,C=DE, digest sha256, "
                       "authentihash matches\n",
                       "(valid)\n"});
}

// The samples and the damaged images of the fuzz seeds with --hashes (the
// report's JSON test runs them without): every line within the schema, and
// the entropies written with six decimals.
TEST(Signing, HashesOfDamagedImagesValidate) {
  std::vector<std::string> args = {"--hashes", "--json"};
  for (const char* sample : {"sample.dll", "sample64.dll", "sample-arm64.dll", "sample-mingw.dll"})
    args.push_back(std::string(SAMPLES_DIR) + "/" + sample);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(FUZZ_SEEDS_DIR) + "/modsurvey_report", ignored))
    args.push_back(entry.path().string());
  const RunResult r = run_modsurvey(args);
  expect_schema_valid(r.out);
  expect_in(r.out, {"\"entropy\":{\"file\":", "\"authentihash\":{\"sha256\":"});
}

// Without --hashes nothing reads the whole file: no digests, no entropy, no
// comparison with the Authenticode hash.
TEST(Signing, WithoutHashesNoWholeFileFields) {
  const RunResult r = run_modsurvey({"--json", signed_sample});
  ASSERT_EQ(r.status, 0);
  expect_in(r.out, {"\"certificates\":{", "\"overlay\":{"});
  for (const char* absent : {"\"hashes\"", "\"authentihash", "\"entropy\"", "\"checksum\""})
    EXPECT_EQ(r.out.find(absent), std::string::npos) << absent;
}

// The CVE-2013-3900 shape: bytes appended inside the entry after its DER,
// with dwLength and the directory grown to cover them. The Authenticode
// hash leaves the table out, so the signature still matches; the hidden
// bytes are counted and named.
TEST(Signing, BytesHiddenInsideAnEntry) {
  ImageBuilder image;
  image.bytes = read_file(signed_sample);
  ASSERT_FALSE(image.bytes.empty());
  image.nt = image.bytes[0x3C] | (image.bytes[0x3D] << 8);
  const std::uint32_t table = 6656, length = image.bytes[table] | (image.bytes[table + 1] << 8);
  der::Element signature;
  ASSERT_TRUE(der::read_element(der::Bytes{image.bytes.data() + table + 8, length - 8u}, signature));
  // The entry's padding replaced by 16 bytes of our own after the DER.
  const std::uint32_t grown = static_cast<std::uint32_t>(8 + signature.whole.size + 16);
  image.put32(table, grown);
  image.put(table + 8 + signature.whole.size, std::vector<std::uint8_t>(16, 0x41));
  image.resize(table + ((grown + 7) & ~7u));
  image.directory(4, table, (grown + 7) & ~7u);
  const RunResult r = run_modsurvey({"--hashes", "--json", image.write("hidden.dll")});
  expect_schema_valid(r.out);
  expect_in(r.out, {"\"trailing_bytes\":16,\"trailing_nonzero\":true", "\"authentihash_matches\":true",
                    "{\"id\":\"certificate_trailing_bytes\",\"where\":{\"certificate_entry\":0}}"});
}

// Tables and entries that cannot be walked end with their error; hostile
// DER (a million nested SETs, lengths past the entry) ends the parse of the
// signature with its error, and the report goes on.
TEST(Signing, HostileTables) {
  // 100,000 SEQUENCEs, each holding the next, with definite lengths; and a
  // million SETs of indefinite length, which DER does not allow.
  std::vector<std::vector<std::uint8_t>> headers;  // innermost first
  std::size_t inner = 0;
  for (int i = 0; i < 100000; ++i) {
    std::vector<std::uint8_t> h{0x30};
    if (inner < 0x80) {
      h.push_back(static_cast<std::uint8_t>(inner));
    } else {
      std::vector<std::uint8_t> octets;
      for (std::size_t n = inner; n != 0; n >>= 8) octets.insert(octets.begin(), static_cast<std::uint8_t>(n));
      h.push_back(static_cast<std::uint8_t>(0x80 | octets.size()));
      h.insert(h.end(), octets.begin(), octets.end());
    }
    inner += h.size();
    headers.push_back(std::move(h));
  }
  std::vector<std::uint8_t> deep;
  for (std::size_t i = headers.size(); i-- > 0;) deep.insert(deep.end(), headers[i].begin(), headers[i].end());
  std::vector<std::uint8_t> nested;
  for (int i = 0; i < 1000000; ++i) nested.insert(nested.end(), {0x31, 0x80});
  std::vector<std::uint8_t> deep_content_info = tlv(0x30, tlv(0x31, tlv(0x31, tlv(0x31, {}))));
  struct Case {
    const char* name;
    std::vector<ImageBuilder::Certificate> entries;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"short", {{{}, 0x0200, 2, 4}}, {"\"error\":\"entry length below 8\"", "\"id\":\"certificate_entry_bad\""}},
      {"past", {{{1, 2, 3}, 0x0200, 2, 0x1000}}, {"\"error\":\"entry runs past the table\""}},
      {"nested sets", {{nested}}, {"\"signature\":{\"der_length\":0,\"signer_count\":0,\"certificates\":[],"
                                   "\"error\":\"content_info\"}"}},
      {"not signed data", {{deep_content_info}}, {"\"error\":\"content_type\""}},
      {"deep", {{deep}}, {"\"der_length\":" + std::to_string(deep.size()), "\"error\":\"content_type\""}},
      {"lengths", {{{0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x06}}}, {"\"error\":\"content_info\""}},
      {"x509 and bad revision", {{{1, 2}, 0x0300, 1}, {{}, 0x0100, 9}},
       {"\"type_name\":\"WIN_CERT_TYPE_X509\"", "\"type_name\":null",
        "{\"id\":\"certificate_entry_bad\",\"where\":{\"certificate_entry\":0}},"
        "{\"id\":\"certificate_entry_bad\",\"where\":{\"certificate_entry\":1}}"}},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) {
    ImageBuilder image;
    image.section(".text", 0x1000, 0x200, 0x200);
    image.certificate_table(0x400, c.entries);
    const RunResult r = run_modsurvey({"--hashes", "--json", image.write(std::string(c.name) + ".dll")});
    EXPECT_EQ(r.status, 0) << c.name;
    expect_schema_valid(r.out);
    expect_in(r.out, c.expected);
  }
  // A table placed past the end of the file.
  ImageBuilder outside;
  outside.section(".text", 0x1000, 0x200, 0x200);
  outside.directory(4, 0x300, 0x100000);
  const RunResult r = run_modsurvey({"--json", outside.write("outside.dll")});
  expect_schema_valid(r.out);
  expect_in(r.out, {"\"certificates\":{\"offset\":768,\"size\":1048576,\"entries\":[],"
                    "\"error\":\"certificate table outside the file\"}",
                    "\"id\":\"certificate_table_outside_file\""});
}

// The overlay: data after the last section's raw data, the certificate
// table inside it with bytes before and after, and its entropy without the
// table.
TEST(Signing, OverlayAroundTheCertificateTable) {
  ImageBuilder image;
  image.section(".text", 0x1000, 0x200, 0x200);
  image.put(0x400, std::vector<std::uint8_t>(0x10, 0xAA));
  image.certificate_table(0x410, {{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x0200, 1}});
  image.put(0x420, {1, 2, 3, 4});
  const RunResult r = run_modsurvey({"--hashes", "--json", image.write("overlay.dll")});
  expect_schema_valid(r.out);
  expect_in(r.out, {"\"overlay\":{\"offset\":1024,\"size\":36,\"certificate\":{\"offset\":1040,\"size\":16},"
                    "\"data_before_certificate\":16,\"data_after_certificate\":4}",
                    "\"overlay_without_certificate\":1.121928}",
                    "{\"id\":\"overlay_after_certificate\",\"where\":{\"field\":\"DataDirectory[4]\""});
  // 16 bytes of 0xAA and 1, 2, 3, 4: -(16/20 log2 16/20) - 4 (1/20 log2 1/20).
  const RunResult text = run_modsurvey({"-a", "--hashes", image.write("overlay.dll")});
  expect_in(text.out, {"\nAnalysis:\n", "overlay: offset 0x400, 36 bytes, entropy 1.121928 (certificate 0x410+0x10, "
                                        "4 bytes after)\n"});
}

// The places where the report follows the layout's fixed offsets and the
// loader would not, and the shapes of the sections.
TEST(Signing, Anomalies) {
  ImageBuilder image;
  image.file_header(&IMAGE_FILE_HEADER::SizeOfOptionalHeader, 0xF0);
  image.section(".text", 0x1000, 0x200, 0x210, 0xE0000020);  // writeable code, unaligned raw data
  image.section("x\x01", 0x2000, 0x200, 0x410);
  image.directory(4, 0x1010, 0x10);  // a file offset that the report places in .text as an RVA
  const RunResult r = run_modsurvey({"--json", image.write("anomalies.dll")});
  expect_schema_valid(r.out);
  expect_in(r.out, {"{\"id\":\"size_of_optional_header_unusual\",\"where\":{\"field\":\"SizeOfOptionalHeader\","
                    "\"offset\":148},\"value\":240,\"loader_section_table\":392,\"report_section_table\":376}",
                    "{\"id\":\"section_wx\",\"where\":{\"section\":0}",
                    "{\"id\":\"section_raw_unaligned\",\"where\":{\"section\":0},\"value\":528}",
                    "{\"id\":\"section_name_nonprintable\",\"where\":{\"section\":1},\"value\":1}",
                    "{\"id\":\"certificate_table_placed_as_address\",\"where\":{\"field\":\"DataDirectory[4]\","
                    "\"offset\":280,\"section\":0},\"value\":4112}"});
  const RunResult text = run_modsurvey({"-a", image.write("anomalies.dll")});
  expect_in(text.out, {"anomalies: size_of_optional_header_unusual, ", "section_wx(.text)"});
}

// The import directory's anomalies: a DLL name that is no library name (its
// functions still count), function names that are none (empty, outside the
// character set, or not in the file: one anomaly per descriptor, with the
// first and the count), the descriptor with Name 0 that ends the walk.
TEST(Signing, AnomaliesOfTheImportDirectory) {
  ImportImage image(Layout::pe32, 0x3C);
  image.descriptor(0, 0x1100, 0, 0, 0x1080, 0).rva_text(0x1080, "kernel32.dll\t");
  image.thunks(0x1100, {0x1180, 0}).hint_name(0x1180, 0, "LoadLibraryA");
  image.descriptor(1, 0x1120, 0, 0, 0x10A0, 0).rva_text(0x10A0, "kernel32.dll");
  image.thunks(0x1120, {0x80000005, 0x11C0, 0x11E0, 0x1200, 0x7000, 0}).hint_name(0x11C0, 0, "bad name");
  image.hint_name(0x11E0, 0, "GetProcAddress").hint_name(0x1200, 0, "");
  image.descriptor(2, 0, 7, 0, 0, 0);  // Name 0, TimeDateStamp set
  const RunResult r = run_modsurvey({"--json", image.write("imports.dll")});
  expect_schema_valid(r.out);
  expect_in(r.out, {"{\"id\":\"import_terminator_not_all_zero\",\"where\":{\"offset\":1064,\"import_descriptor\":2}},"
                    "{\"id\":\"import_dll_name_invalid\",\"where\":{\"offset\":1024,\"import_descriptor\":0},"
                    "\"value\":4224},"
                    "{\"id\":\"import_name_invalid\",\"where\":{\"offset\":1044,\"import_descriptor\":1,"
                    "\"import_entry\":1},\"value\":3},"
                    "{\"id\":\"imports_only_loader_apis\",\"where\":{},\"value\":3}"});
  const RunResult text = run_modsurvey({"-a", image.write("imports.dll")});
  expect_in(text.out, {"import_terminator_not_all_zero(descriptor 2), import_dll_name_invalid(descriptor 0), "
                       "import_name_invalid(descriptor 1), imports_only_loader_apis\n"});
}

// Where two sections' raw data overlap, a name is read through the first of
// them in the table, also right after a name that only the other holds.
TEST(Signing, ImportNamesThroughOverlappingSections) {
  for (const bool first_is_valid : {true, false}) {
    SCOPED_TRACE(first_is_valid ? "valid in the first" : "valid in the second");
    ImageBuilder image;
    image.section(".a", 0x1100, 0x100, 0x400);  // inside .b's range
    image.section(".b", 0x1000, 0x400, 0x800);
    image.directory(1, 0x1000, 0x28);
    image.put(0x800, le32({0x1060, 0, 0, 0x1040, 0x1060}));
    image.put_text(0x840, "kernel32.dll");
    image.put(0x860, le32({0x1080, 0x1180, 0}));
    image.put_text(0x880 + 2, "ExitProcess");                                    // only .b holds it
    image.put_text(0x400 + 0x80 + 2, first_is_valid ? "GoodName" : "bad name");  // 0x1180 through .a
    image.put_text(0x800 + 0x180 + 2, first_is_valid ? "bad name" : "GoodName");  // 0x1180 through .b
    const RunResult r = run_modsurvey({"--json", image.write("overlap.dll")});
    EXPECT_EQ(r.out.find("\"import_name_invalid\"") == std::string::npos, first_is_valid) << r.out;
  }
}

// LoadLibrary* and GetProcAddress* both among fewer than 20 symbols (by name
// or by a non-zero ordinal; names compared with case, by their start).
TEST(Signing, AnomalyOfAnImportTableOfLoaderFunctions) {
  const struct {
    std::vector<std::string> names;
    std::size_t ordinals;
    bool flagged;
  } cases[] = {
      {{"LoadLibraryExW", "GetProcAddress"}, 17, true},
      {{"LoadLibraryExW", "GetProcAddress"}, 18, false},  // 20 symbols
      {{"LoadLibraryA", "LoadLibraryW"}, 0, false},       // no GetProcAddress
      {{"loadlibrarya", "GetProcAddress"}, 0, false},
      {{"ExitProcess"}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names[0] + " " + std::to_string(c.ordinals));
    ImportImage image(Layout::pe32, 0x28);
    image.descriptor(0, 0x1100, 0, 0, 0x1080, 0).rva_text(0x1080, "kernel32.dll");
    std::uint32_t entry = 0x1100;
    std::uint32_t name = 0x1300;
    for (const std::string& n : c.names) {
      image.hint_name(name, 0, n).rva32(entry, name);
      entry += 4;
      name += 0x20;
    }
    for (std::size_t k = 0; k < c.ordinals; ++k, entry += 4) image.rva32(entry, 0x80000001 + static_cast<std::uint32_t>(k));
    const RunResult r = run_modsurvey({"--json", image.write("loader.dll")});
    EXPECT_EQ(r.out.find("\"imports_only_loader_apis\"") != std::string::npos, c.flagged) << r.out;
  }
}

// The Rich header's checksum, the TLS callbacks (one outside every section,
// the list without a terminator before .text's raw data ends) and a load
// config whose Size passes its directory's, in both layouts.
TEST(Signing, AnomaliesOfTheRichHeaderTlsAndLoadConfig) {
  for (const Layout layout : {Layout::pe32, Layout::pe32plus}) {
    SCOPED_TRACE(layout == Layout::pe32 ? "PE32" : "PE32+");
    ImageBuilder image(0x100, layout);
    image.section(".text", 0x1000, 0x400, 0x400, 0x60000020);
    image.section(".rdata", 0x2000, 0x400, 0x800, 0x40000040, 0x1000);
    const std::uint64_t base = image.image_base();
    const std::uint32_t width = layout == Layout::pe32 ? 4 : 8;
    image.rich_header({{0x00FF7809, 3}}, 0x12345678);
    image.tls_directory(0x2000, base + 0x1400 - 2 * width, {base + 0x1000, base + 0x9000});
    image.load_config(0x2100, layout == Layout::pe32 ? 0x48 : 0x94, 64, {});
    const RunResult r = run_modsurvey({"--json", image.write("structures.dll")});
    expect_schema_valid(r.out);
    const std::string tls_field = std::to_string(0x800 + (layout == Layout::pe32 ? 12 : 24));
    const std::string load_config_entry = std::to_string(0x100 + image.directories_at() + 8 * 10);
    expect_in(r.out, {"{\"id\":\"rich_checksum_mismatch\",\"where\":{\"offset\":156},\"value\":305419896}",
                      "{\"id\":\"tls_callback_outside_sections\",\"where\":{\"tls_callback\":1},\"value\":" +
                          std::to_string(base + 0x9000) + "}",
                      "{\"id\":\"tls_callbacks_unterminated\",\"where\":{\"field\":\"AddressOfCallBacks\",\"offset\":" +
                          tls_field + "},\"value\":" + std::to_string(base + 0x1400 - 2 * width) + "}",
                      "{\"id\":\"load_config_size_gt_directory\",\"where\":{\"field\":\"DataDirectory[10]\","
                      "\"offset\":" + load_config_entry + "},\"value\":" +
                          std::to_string(layout == Layout::pe32 ? 0x48 : 0x94) + "}"});
    const RunResult text = run_modsurvey({"-a", image.write("structures.dll")});
    expect_in(text.out, {"rich_checksum_mismatch, ", "tls_callback_outside_sections(callback 1), "
                         "tls_callbacks_unterminated, load_config_size_gt_directory"});
  }
}

}  // namespace
