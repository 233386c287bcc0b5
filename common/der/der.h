// SPDX-License-Identifier: MIT
// A reader of DER (the distinguished encoding of ASN.1) over bytes that are
// already known to be readable: one tag-length-value at a time, definite
// lengths only, every length checked against the bytes that enclose it.
// It never recurses: a caller descends into a constructed value by opening
// a reader over its contents, so the depth of a walk is the depth of the
// caller's code, whatever the bytes nest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace der {

// Bytes, as a position and a length.
struct Bytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  bool empty() const { return size == 0; }
};

// Tags of the universal class and the bits of the identifier octet.
enum : std::uint8_t {
  tag_boolean = 0x01,
  tag_integer = 0x02,
  tag_bit_string = 0x03,
  tag_octet_string = 0x04,
  tag_null = 0x05,
  tag_oid = 0x06,
  tag_utf8_string = 0x0C,
  tag_printable_string = 0x13,
  tag_teletex_string = 0x14,
  tag_ia5_string = 0x16,
  tag_utc_time = 0x17,
  tag_generalized_time = 0x18,
  tag_visible_string = 0x1A,
  tag_universal_string = 0x1C,
  tag_bmp_string = 0x1E,
  tag_sequence = 0x30,
  tag_set = 0x31,
  constructed = 0x20,
  context = 0x80,
};

// [n] of the context class, constructed (EXPLICIT or a constructed IMPLICIT) or primitive.
constexpr std::uint8_t context_constructed(int n) { return static_cast<std::uint8_t>(context | constructed | n); }
constexpr std::uint8_t context_primitive(int n) { return static_cast<std::uint8_t>(context | n); }

// One element: its identifier octet, its contents, and all its bytes
// (identifier, length and contents).
struct Element {
  std::uint8_t tag = 0;
  Bytes contents;
  Bytes whole;
};

// Reads the element at the start of `in`. False when the bytes are not one:
// fewer than two bytes, a tag number of the high form (31 and more, which
// nothing read here uses), an indefinite length, a length of more than four
// octets, or contents that run past `in`.
bool read_element(Bytes in, Element& out);

// The elements of a run of bytes (the contents of a constructed element),
// one after another. next() is false at the end and when an element is
// malformed; failed() tells the two apart.
class Reader {
 public:
  explicit Reader(Bytes in) : rest_(in) {}
  bool next(Element& out);
  // The next element when it carries `tag`; nothing is consumed otherwise.
  bool next_if(std::uint8_t tag, Element& out);
  bool at_end() const { return rest_.size == 0; }
  bool failed() const { return failed_; }

 private:
  Bytes rest_;
  bool failed_ = false;
};

// The contents of an OBJECT IDENTIFIER in dotted form ("1.2.840.113549.1.7.2").
// Empty when they are malformed (empty, a last octet with bit 7 set, an arc
// past 64 bits).
std::string oid_text(Bytes contents);
// True when the OID's contents equal the dotted OID (compared by encoding).
bool oid_is(Bytes contents, std::string_view dotted);

// An INTEGER's contents as lower-case hexadecimal, without the zero octet
// that DER puts before a positive value whose first octet has bit 7 set.
std::string integer_hex(Bytes contents);

// Bytes as lower-case hexadecimal.
std::string hex(Bytes bytes);

// A UTCTime or GeneralizedTime in ISO 8601 form ("2024-01-31T12:00:00Z").
// Empty when the text has another shape (no seconds, a time zone offset, a
// fraction is kept out). UTCTime years 50 to 99 are 1950 to 1999.
std::string time_text(const Element& time);

// A string value of the directory (PrintableString, IA5String, UTF8String,
// TeletexString read as Latin-1, VisibleString, BMPString, UniversalString)
// as UTF-8. False for any other tag; a BMP or Universal string of odd length
// and code points that are no characters give U+FFFD.
bool string_text(const Element& value, std::string& out);

// A Name (SEQUENCE OF RDN) as RFC 4514 writes it: the last RDN first,
// RDNs separated by ',', the values of one RDN by '+', attribute types by
// their short names (the dotted OID for others), string values escaped as
// RFC 4514 says and other values as '#' and the hexadecimal of their DER.
// False when the Name is malformed (what was read is in `out`).
bool name_text(Bytes name_contents, std::string& out);

}  // namespace der
