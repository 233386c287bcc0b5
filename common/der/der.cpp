// SPDX-License-Identifier: MIT
// The DER reader: see der.h.
#include "der.h"

#include <vector>

#include "bytes.h"

namespace der {

// Nothing is copied: `out` gets views into the memory behind `in`, so that memory has to outlive
// the element. `out` is written only after every check has passed, so a false return leaves it as
// it was.
bool read_element(Bytes in, Element& out) {
  if (in.size < 2) return false;
  const std::uint8_t tag = in.data[0];
  // All five low bits set means that the tag number goes on in further octets; refusing it here
  // lets the rest of the code treat the tag as exactly one byte.
  if ((tag & 0x1F) == 0x1F) return false;
  std::size_t header = 2;
  std::size_t length = in.data[1];
  // With bit 7 clear the octet is the length itself (0 to 127); with it set, the low bits say how
  // many big-endian length octets follow. For 30 82 01 0A that is two octets, a length of 0x010A =
  // 266 and a header of 4 bytes.
  if (length & 0x80) {
    const std::size_t octets = length & 0x7F;
    // 0x80 is the indefinite form, which DER does not have; more than four
    // length octets cannot describe anything inside a file of 4 GiB.
    if (octets == 0 || octets > 4 || in.size - 2 < octets) return false;
    length = 0;
    for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | in.data[2 + i];
    header += octets;
  }
  // The checks above keep `header` within `in.size`, so the subtraction cannot wrap. Writing it as
  // `header + length > in.size` could overflow where std::size_t has 32 bits.
  if (length > in.size - header) return false;
  out.tag = tag;
  out.contents = Bytes{in.data + header, length};
  out.whole = Bytes{in.data, header + length};
  return true;
}

// A failure is sticky: after one malformed element each later call returns false, since without a
// good length there is no telling where the next element starts.
bool Reader::next(Element& out) {
  if (failed_ || rest_.size == 0) return false;
  if (!read_element(rest_, out)) {
    failed_ = true;
    return false;
  }
  // Moving by `whole`, not by `contents`, steps over the header too. It is at least two bytes, so
  // a loop on next() always ends.
  rest_.data += out.whole.size;
  rest_.size -= out.whole.size;
  return true;
}

// Peeks by parsing into a local element and leaves the advance to next(), which parses the same
// bytes again. A malformed element gives false here without setting failed_; only next() records
// it.
bool Reader::next_if(std::uint8_t tag, Element& out) {
  Element e;
  if (failed_ || rest_.size == 0 || !read_element(rest_, e) || e.tag != tag) return false;
  return next(out);
}

std::string oid_text(Bytes contents) {
  std::string text;
  // The last octet must end an arc. With that settled, the loop below cannot run out of bytes in
  // the middle of one.
  if (contents.empty() || (contents.data[contents.size - 1] & 0x80)) return text;
  std::uint64_t arc = 0;
  bool first = true;
  for (std::size_t i = 0; i < contents.size; ++i) {
    // Tested before the shift, because the seven bits pushed out at the top would be lost
    // silently.
    if (arc > (UINT64_MAX >> 7)) return std::string();
    arc = (arc << 7) | (contents.data[i] & 0x7F);
    if (contents.data[i] & 0x80) continue;
    if (first) {
      // The first encoded number holds two arcs as 40 * top + second, and only top 2 may have a
      // second arc above 39. So 0x2A = 42 gives "1.2" and 0x55 = 85 gives "2.5".
      const std::uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      text += std::to_string(top);
      text += '.';
      text += std::to_string(arc - 40 * top);
      first = false;
    } else {
      text += '.';
      text += std::to_string(arc);
    }
    arc = 0;
  }
  return text;
}

// `dotted` must be digits and single dots, as in the literals of attribute_names; the characters
// are not checked. `contents` may be anything, since each octet is bounds-checked before it is
// read.
bool oid_is(Bytes contents, std::string_view dotted) {
  // The dotted form encoded as DER, arc by arc, and compared as it goes.
  std::size_t at = 0;
  std::uint64_t first = 0;
  int arc_index = 0;
  std::size_t i = 0;
  while (i < dotted.size()) {
    std::uint64_t arc = 0;
    while (i < dotted.size() && dotted[i] != '.') arc = arc * 10 + static_cast<std::uint64_t>(dotted[i++] - '0');
    // Steps over the dot. After the last arc it goes one past the end, which the `<` of the outer
    // loop allows for.
    ++i;
    if (arc_index++ == 0) {
      first = arc;
      continue;
    }
    if (arc_index == 2) arc += 40 * first;
    // Ten octets of seven bits hold any 64-bit arc. They are produced lowest group first and
    // compared from the top down, with bit 7 set on all but the last: 840 is stored as 48, 06 and
    // compared as 86 48.
    std::uint8_t encoded[10];
    int n = 0;
    do {
      encoded[n++] = static_cast<std::uint8_t>(arc & 0x7F);
      arc >>= 7;
    } while (arc != 0);
    while (n-- > 0) {
      const std::uint8_t octet = static_cast<std::uint8_t>(encoded[n] | (n != 0 ? 0x80 : 0));
      if (at >= contents.size || contents.data[at++] != octet) return false;
    }
  }
  // Octets left over mean that the OID is longer than `dotted`, which is then only a prefix of it.
  return at == contents.size;
}

std::string hex(Bytes bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(2 * bytes.size, '0');
  for (std::size_t i = 0; i < bytes.size; ++i) {
    text[2 * i] = digits[bytes.data[i] >> 4];
    text[2 * i + 1] = digits[bytes.data[i] & 15];
  }
  return text;
}

std::string integer_hex(Bytes contents) {
  // 00 80 becomes "80", while a lone 00 stays "00" because of the size test. `contents` is a copy,
  // so moving it does not touch the caller's view.
  if (contents.size > 1 && contents.data[0] == 0 && (contents.data[1] & 0x80)) {
    ++contents.data;
    --contents.size;
  }
  return hex(contents);
}

namespace {

bool digits(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
  }
  return true;
}

void append_utf8(std::string& out, std::uint32_t c) {
  // Surrogates and values past U+10FFFF have no valid UTF-8 form, so they are replaced here, once
  // for all the string types that are decoded.
  if (c >= 0x110000 || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
  char buffer[4];
  out.append(buffer, bytes::put_utf8(buffer, c));
}

}  // namespace

std::string time_text(const Element& time) {
  const std::uint8_t* p = time.contents.data;
  const std::size_t n = time.contents.size;
  std::string year;
  const std::uint8_t* rest = nullptr;
  // Both branches leave `year` with four digits and `rest` at the month, so one expression below
  // formats either form. The length is tested before digits() reads, which keeps the reads inside
  // the contents.
  if (time.tag == tag_utc_time && n == 13 && digits(p, 12) && p[12] == 'Z') {
    year = (p[0] >= '5' ? "19" : "20") + std::string(reinterpret_cast<const char*>(p), 2);
    rest = p + 2;
  } else if (time.tag == tag_generalized_time && n >= 15 && digits(p, 14) && p[n - 1] == 'Z') {
    // A fraction of a second may stand between the seconds and the Z.
    if (n > 15 && (p[14] != '.' || n == 16 || !digits(p + 15, n - 16))) return std::string();
    year.assign(reinterpret_cast<const char*>(p), 4);
    rest = p + 4;
  } else {
    return std::string();
  }
  // Cuts out the i-th pair of digits after the year: month, day, hour, minute, second.
  // "240131120000Z" gives "2024-01-31T12:00:00Z"; a fraction lies past the fifth pair and is never
  // copied.
  const auto two = [&](int i) { return std::string(reinterpret_cast<const char*>(rest + 2 * i), 2); };
  return year + "-" + two(0) + "-" + two(1) + "T" + two(2) + ":" + two(3) + ":" + two(4) + "Z";
}

// Appends to `out` without clearing it, and leaves it untouched when the tag is not one of these.
bool string_text(const Element& value, std::string& out) {
  const std::uint8_t* p = value.contents.data;
  const std::size_t n = value.contents.size;
  switch (value.tag) {
    case tag_utf8_string:
    case tag_printable_string:
    case tag_ia5_string:
    case tag_visible_string:
      // Kept as they are: bytes that are not UTF-8 are the JSON writer's to mark.
      out.append(reinterpret_cast<const char*>(p), n);
      return true;
    case tag_teletex_string:
      // Each byte is taken as the code point of the same number, so those from 0x80 up become two
      // bytes of UTF-8.
      for (std::size_t i = 0; i < n; ++i) append_utf8(out, p[i]);
      return true;
    case tag_bmp_string:
      for (std::size_t i = 0; i + 1 < n; i += 2) {
        std::uint32_t c = (static_cast<std::uint32_t>(p[i]) << 8) | p[i + 1];
        // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600, and the extra step skips the second half. A half without its partner
        // goes on alone and comes out as U+FFFD.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
          const std::uint32_t low = (static_cast<std::uint32_t>(p[i + 2]) << 8) | p[i + 3];
          if (low >= 0xDC00 && low < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
          }
        }
        append_utf8(out, c);
      }
      if (n % 2) append_utf8(out, 0xFFFD);
      return true;
    case tag_universal_string:
      for (std::size_t i = 0; i + 3 < n; i += 4) {
        append_utf8(out, (static_cast<std::uint32_t>(p[i]) << 24) | (static_cast<std::uint32_t>(p[i + 1]) << 16) |
                             (static_cast<std::uint32_t>(p[i + 2]) << 8) | p[i + 3]);
      }
      if (n % 4) append_utf8(out, 0xFFFD);
      return true;
    default:
      return false;
  }
}

namespace {

struct AttributeName {
  const char* oid;
  const char* name;
};

// The short names of the attribute types outside X.520 (RFC 4514's DC and
// UID, and those that certificates of code signing carry often, as the
// common tools name them); the X.520 ones are in attribute_name().
constexpr AttributeName attribute_names[] = {
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"0.9.2342.19200300.100.1.1", "UID"},
    {"1.2.840.113549.1.9.1", "emailAddress"},
    {"1.3.6.1.4.1.311.60.2.1.1", "jurisdictionL"},
    {"1.3.6.1.4.1.311.60.2.1.2", "jurisdictionST"},
    {"1.3.6.1.4.1.311.60.2.1.3", "jurisdictionC"},
};

// The short name of an attribute type, or null. The types of X.520
// (2.5.4.n, encoded 55 04 n) by n: RFC 4514's CN, L, ST, O, OU, C and STREET,
// and the others as the common tools name them.
const char* attribute_name(Bytes oid) {
  // A match on the prefix is final: an unlisted n returns null at once, as the table below holds
  // no 2.5.4 types.
  if (oid.size == 3 && oid.data[0] == 0x55 && oid.data[1] == 0x04) {
    switch (oid.data[2]) {
      case 3: return "CN";
      case 4: return "SN";
      case 5: return "serialNumber";
      case 6: return "C";
      case 7: return "L";
      case 8: return "ST";
      case 9: return "STREET";
      case 10: return "O";
      case 11: return "OU";
      case 12: return "title";
      case 15: return "businessCategory";
      case 17: return "postalCode";
      case 42: return "GN";
      case 97: return "organizationIdentifier";
      default: return nullptr;
    }
  }
  for (const AttributeName& row : attribute_names) {
    if (oid_is(oid, row.oid)) return row.name;
  }
  return nullptr;
}

// A string value with the escapes of RFC 4514 section 2.4.
void append_escaped(std::string& out, const std::string& value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool special = c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' || c == '\\';
    // A space needs the escape only at either end and '#' only at the start; a value that is one
    // space meets both tests but gets a single backslash.
    const bool edge = (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
    if (c == '\0') {
      out += "\\00";
    } else {
      if (special || edge) out += '\\';
      out += c;
    }
  }
}

}  // namespace

bool name_text(Bytes name_contents, std::string& out) {
  // The RDNs are read first (a Name has few), then written last to first.
  std::vector<Bytes> rdns;
  Reader reader(name_contents);
  Element rdn;
  while (reader.next(rdn)) {
    // A wrong tag or a malformed element at this level returns before anything is written; faults
    // inside an RDN, below, only clear `ok` and the rest is still written.
    if (rdn.tag != tag_set) return false;
    rdns.push_back(rdn.contents);
  }
  if (reader.failed()) return false;
  bool ok = true;
  // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0 and an
  // empty Name skips the loop.
  for (std::size_t r = rdns.size(); r-- > 0;) {
    if (r + 1 != rdns.size()) out += ',';
    Reader values(rdns[r]);
    Element pair;
    bool first = true;
    while (values.next(pair)) {
      if (!first) out += '+';
      first = false;
      Reader parts(pair.contents);
      Element type, value;
      // The order matters: next_if() must consume the type before next() can read the value behind
      // it.
      if (pair.tag != tag_sequence || !parts.next_if(tag_oid, type) || !parts.next(value)) {
        ok = false;
        continue;
      }
      const char* name = attribute_name(type.contents);
      // Kept in a named string because c_str() is used further down. The dotted form is built only
      // when there is no short name.
      const std::string oid = name == nullptr ? oid_text(type.contents) : std::string();
      std::string text;
      if (name != nullptr && string_text(value, text)) {
        out += name;
        out += '=';
        append_escaped(out, text);
      } else {
        // Taken by a type without a short name, even if its value is a string, and by a named type
        // whose value is not. The hexadecimal covers tag and length too: a UTF8String "A" under
        // 1.2.3 gives "1.2.3=#0c0141".
        out += name != nullptr ? name : oid.c_str();
        out += "=#";
        out += hex(value.whole);
      }
    }
    if (values.failed()) ok = false;
  }
  return ok;
}

}  // namespace der
