// SPDX-License-Identifier: MIT
// The JSON writer, checked by a real parser: what it writes must parse, hold
// the values written, stay valid UTF-8 whatever bytes it is given, and stay
// one valid object when the budget cuts it anywhere.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "json_check.h"
#include "json_writer.h"
#include "output.h"
#include "output_capture.h"
#include "run_program.h"
#include "time_text.h"

namespace {

std::string canonical(const std::string& lines) {
  const JsonCheck check = canonical_json(lines);
  EXPECT_TRUE(check.ok) << check.text << "\nof:\n" << lines;
  return check.text;
}

TEST(JsonWriter, ValuesAndNesting) {
  const std::string out = capture([] {
    JsonWriter json;
    json.begin_object();
    json.member("zero", 0).member("max", UINT64_MAX);
    json.key("min").signed_number(INT64_MIN);
    json.key("minus").signed_number(-1);
    json.key("yes").boolean(true).key("no").boolean(false).key("nothing").null();
    json.member_text("quoted", "a \"b\" \\ c\n\t\x01\x1f\x7f");
    json.key("empty").begin_array().end_array();
    json.key("list").begin_array();
    json.number(1).begin_object().end_object().begin_array().number(2).end_array().text("");
    json.end_array();
    json.key("inner").begin_object().member("x", 5).end_object();
    json.end_object();
    json.end_line();
    JsonWriter second;  // the next line is a document of its own
    second.begin_array().number(7).end_array();
    second.end_line();
  });
  EXPECT_EQ(out.find('\x7f'), std::string::npos);
  EXPECT_EQ(canonical(out),
            "{\"empty\":[],\"inner\":{\"x\":5},\"list\":[1,{},[2],\"\"],\"max\":18446744073709551615,"
            "\"min\":-9223372036854775808,\"minus\":-1,\"no\":false,\"nothing\":null,"
            "\"quoted\":\"a \\\"b\\\" \\\\ c\\n\\t\\u0001\\u001f\\u007f\",\"yes\":true,\"zero\":0}\n"
            "[7]\n");
}

// Numbers go two digits at a time after a count of their digits: every
// count, each side of each power of ten, and both ends of the range, as
// members and as elements, unsigned and signed.
TEST(JsonWriter, NumbersAtEveryWidth) {
  std::vector<std::uint64_t> values = {0, 1, 9, 99, 100, 4294967295u, 4294967296u, UINT64_MAX};
  for (std::uint64_t power = 10;; power *= 10) {
    values.insert(values.end(), {power - 1, power, power + 1, 2 * power - 1, 9 * power + power - 1});
    if (power > UINT64_MAX / 10) break;
  }
  std::string expected;
  const std::string out = capture([&] {
    JsonWriter json;
    json.begin_array();
    for (const std::uint64_t v : values) {
      json.number(v);
      json.begin_object().member("n", v).end_object();
      if (v <= static_cast<std::uint64_t>(INT64_MAX)) {
        json.signed_number(static_cast<std::int64_t>(v));
        json.signed_number(-static_cast<std::int64_t>(v));
      }
    }
    json.end_array();
    json.end_line();
  });
  expected = "[";
  for (const std::uint64_t v : values) {
    const std::string digits = std::to_string(v);
    expected += digits + ",{\"n\":" + digits + "},";
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) expected += digits + "," + (v ? "-" : "") + digits + ",";
  }
  expected.back() = ']';
  EXPECT_EQ(out, expected + "\n");
}

// Bytes from a file: well-formed UTF-8 stays as it is (C1 controls escaped),
// every other byte becomes U+FFFD and the raw bytes follow as "_hex".
TEST(JsonWriter, FileTextIsAlwaysValidUtf8) {
  struct Case {
    std::string bytes;
    std::string value;  // as the parser gives it back, ASCII-escaped
    bool well_formed;
  };
  const Case cases[] = {
      {"KERNEL32.dll", "KERNEL32.dll", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\\u00e9\\u20ac\\ud83d\\ude00", true},
      {"a\xC2\x85" "b", "a\\u0085b", true},                    // C1 control NEL
      {"\x80", "\\ufffd", false},                             // stray continuation byte
      {"\xC0\x80", "\\ufffd\\ufffd", false},                  // overlong NUL
      {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd", false},       // an encoded surrogate
      {"\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd", false},  // past U+10FFFF
      {"ab\xE2\x82", "ab\\ufffd\\ufffd", false},              // cut at the end
      {"\xFF" "x", "\\ufffdx", false},
      {std::string("a\0b", 3), "a\\u0000b", true},
  };
  for (const Case& c : cases) {
    bool well_formed = false;
    const std::string out = capture([&] {
      JsonWriter json;
      json.begin_object();
      json.file_text_member("Name", c.bytes.data(), c.bytes.size());
      json.end_object().end_line();
      JsonWriter plain;
      plain.begin_array();
      well_formed = plain.file_text(c.bytes.data(), c.bytes.size());
      plain.end_array().end_line();
      // The same member as an element put together in place writes the
      // same bytes.
      JsonWriter pieces;
      pieces.begin_array();
      bool comma;
      char* out = pieces.elements_room(8 * c.bytes.size() + 32, comma);
      bool piece_well_formed;
      out = JsonWriter::put_file_text(json_detail::put_literal(out, "{\"Name\":"), c.bytes.data(), c.bytes.size(),
                                      piece_well_formed);
      if (!piece_well_formed)
        out = JsonWriter::put_hex_text(json_detail::put_literal(out, ",\"Name_hex\":"), c.bytes.data(), c.bytes.size());
      *out++ = '}';
      pieces.elements_taken(out);
      pieces.end_array().end_line();
    });
    std::string hex;
    for (unsigned char b : c.bytes) {
      static constexpr char digits[] = "0123456789abcdef";
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    const std::string member = "\"Name\":\"" + c.value + "\"";
    const std::size_t first_end = out.find('\n') + 1;
    const std::size_t pieces_start = out.find('\n', first_end) + 1;
    EXPECT_EQ(out.substr(pieces_start), "[" + out.substr(0, first_end - 1) + "]\n") << out;
    EXPECT_EQ(canonical(out.substr(0, pieces_start)), (c.well_formed ? "{" + member + "}\n" : "{" + member + ",\"Name_hex\":\"" + hex + "\"}\n") +
                                  "[\"" + c.value + "\"]\n")
        << hex;
    EXPECT_EQ(well_formed, c.well_formed) << hex;
  }
}

// Runs of plain ASCII go 16 and 8 bytes at a time, and the last bytes of a
// text as the 8 that end it (in the writer's own strings and in the elements
// put together in place): a byte to escape (or a sequence, or a stray
// byte) at every place of texts of every length up to 40 is still found,
// and no byte past the text is read (each text ends where a page that
// cannot be read begins).
TEST(JsonWriter, EscapesAtEveryPlaceOfShortTexts) {
  const long page = ::sysconf(_SC_PAGESIZE);
  void* pages = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(::mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
  char* const page_end = static_cast<char*>(pages) + page;
  struct Special {
    std::string bytes;
    std::string written;
  };
  const Special specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\x01", "\\u0001"}, {"\x1f", "\\u001f"},
      {"\x7f", "\\u007f"}, {" ", " "}, {"~", "~"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xC2\x85", "\\u0085"},
      {"\xFF", "\xEF\xBF\xBD"},
  };
  std::vector<std::string> texts;
  std::string expected = "[";
  for (std::size_t length = 1; length <= 40; ++length) {
    for (const Special& special : specials) {
      for (std::size_t at = 0; at + special.bytes.size() <= length; ++at) {
        const std::size_t after = length - at - special.bytes.size();
        texts.push_back(std::string(at, 'a') + special.bytes + std::string(after, 'z'));
        expected += "\"" + std::string(at, 'a') + special.written + std::string(after, 'z') + "\",";
      }
    }
  }
  expected.back() = ']';
  const std::string out = capture([&] {
    JsonWriter json;
    json.begin_array();
    for (const std::string& text : texts) {
      char* const at = page_end - text.size();
      std::memcpy(at, text.data(), text.size());
      json.file_text(at, text.size());
    }
    json.end_array().end_line();
    // The same texts as elements put together in place, whose plain ASCII
    // goes in blocks tested together, the last one overlapping the one
    // before it.
    JsonWriter pieces;
    pieces.begin_array();
    for (const std::string& text : texts) {
      char* const at = page_end - text.size();
      std::memcpy(at, text.data(), text.size());
      bool comma;
      char* out = pieces.elements_room(6 * text.size() + 6, comma);
      *out = ',';
      out += comma ? 1 : 0;
      bool well_formed;
      out = JsonWriter::put_file_text(out, at, text.size(), well_formed);
      EXPECT_EQ(well_formed, text.find('\xFF') == std::string::npos);
      pieces.elements_taken(out);
    }
    pieces.end_array().end_line();
  });
  ::munmap(pages, 2 * page);
  EXPECT_EQ(out, expected + "\n" + expected + "\n");
}

// The runs that a printer writes itself: a short text goes as it is exactly
// when the writer would not escape any of its bytes (plain_text reads none
// past it), and a 32-bit number has the writer's digits.
TEST(JsonWriter, PlainTextAndNumbersOfElementRuns) {
  const long page = ::sysconf(_SC_PAGESIZE);
  void* pages = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(::mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
  char* const page_end = static_cast<char*>(pages) + page;
  const std::string odd[] = {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", "\x80", "\xC3\xA9", "\xFF"};
  const std::string even[] = {" ", "~", "A"};
  for (std::size_t length = 0; length <= JsonWriter::plain_text_limit; ++length) {
    std::vector<std::pair<std::string, bool>> texts = {{std::string(length, 'n'), true}};
    for (std::size_t at = 0; at < length; ++at) {
      for (const std::string& byte : odd) {
        if (byte.size() == 1) texts.push_back({std::string(length, 'n').replace(at, 1, byte), false});
      }
      for (const std::string& byte : even) texts.push_back({std::string(length, 'n').replace(at, 1, byte), true});
    }
    if (length >= 2) texts.push_back({std::string(length - 2, 'n') + "\xC3\xA9", false});
    for (const auto& [text, plain] : texts) {
      char* const at = page_end - text.size();
      std::memcpy(at, text.data(), text.size());
      char out[64];
      char* const end = JsonWriter::plain_text(out, at, text.size());
#if defined(__SSE2__)
      ASSERT_EQ(end != nullptr, plain) << "length " << length << ": " << text;
#endif
      if (end) {
        EXPECT_EQ(std::string(static_cast<char*>(out), end), text);
      }
    }
  }
  ::munmap(pages, 2 * page);
  std::vector<std::uint32_t> values = {0, 1, 9, 10, 99, 100, 65535, 999999, 1000000, 4294967295u};
  for (std::uint32_t power = 10; power <= 1000000000; power *= 10) values.insert(values.end(), {power - 1, power, power + 1});
  for (const std::uint32_t v : values) {
    char out[16];
    EXPECT_EQ(std::string(out, json_detail::put_decimal32_wide(out, v)), std::to_string(v));
  }
}

// Texts longer than the writer's room, with sequences and escapes across
// every chunk boundary, come back whole.
TEST(JsonWriter, LongTexts) {
  std::string bytes;
  for (int i = 0; bytes.size() < 40000; ++i) bytes += i % 3 == 0 ? "\xE2\x82\xAC" : i % 3 == 1 ? "\"" : "\x01";
  const std::string out = capture([&] {
    JsonWriter json;
    json.begin_array();
    json.file_text(bytes.data(), bytes.size());
    json.hex_bytes(bytes.data(), bytes.size());
    json.end_array().end_line();
  });
  const JsonCheck check = canonical_json(out);
  ASSERT_TRUE(check.ok) << check.text;
  std::string value;
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] == '"') {
      value += "\\\"";
      i += 1;
    } else if (bytes[i] == '\x01') {
      value += "\\u0001";
      i += 1;
    } else {
      value += "\\u20ac";
      i += 3;
    }
  }
  EXPECT_EQ(check.text.substr(0, value.size() + 3), "[\"" + value + "\"");
  EXPECT_EQ(check.text.size(), 2 + value.size() + 3 + 2 * bytes.size() + 2 + 1);
}

// One document written under every budget from nothing to more than it
// needs, handed to the output after every token (the cut can fall between
// any two) and inside its long texts: each cut leaves a line that parses,
// with the open string or member ended, every container closed and the cut
// recorded.
TEST(JsonWriter, EveryCutLeavesOneValidObject) {
  const std::string long_name(20000, 'n');
  const auto document = [&](JsonWriter& json) {
    const auto step = [&] { json.commit(); };
    json.key("headers");
    step();
    json.begin_object();
    step();
    json.member("Machine", 332);
    step();
    json.key("names").begin_array();
    step();
    json.text("IMAGE_FILE_DLL");
    step();
    json.text("IMAGE_FILE_EXECUTABLE_IMAGE").end_array().end_object();
    step();
    json.key("modules").begin_array();
    for (int i = 0; i < 2; ++i) {
      json.begin_object();
      step();
      json.file_text_member("Name", "\xFFname", 5);
      step();
      json.key("long");
      step();
      json.file_text(long_name.data(), long_name.size());
      step();
      json.key("functions").begin_array().begin_object().member("Hint", 7).end_object().end_array();
      json.end_object();
      step();
    }
    json.end_array();
  };
  std::string lines;
  int cuts = 0;
  for (std::uint64_t budget = 0; budget < 45000; budget += budget < 300 ? 1 : 331) {
    lines += capture([&] {
      JsonWriter json;
      json.begin_object().member_text("file", "x.dll");
      json.commit();
      out_budget_begin(budget);
      try {
        document(json);
        json.commit();
        out_budget_end();
      } catch (const ReportCut&) {
        ++cuts;
        json.recover();
        json.close_to(1);
        json.key("cut").boolean(true);
      }
      json.end_object().end_line();
    });
  }
  EXPECT_GT(cuts, 300);
  const JsonCheck check = canonical_json(lines);
  ASSERT_TRUE(check.ok) << check.text;
  for (const char* part : {"\"headers\":null", "\"headers\":{}", "\"names\":[\"IMAGE_FILE_DLL\"]}",
                           "\"modules\":[{\"Name\":\"\\ufffdname\",\"Name_hex\":\"ff6e616d65\",\"long\":\"nnn"}) {
    EXPECT_NE(check.text.find(part), std::string::npos) << part;
  }
  EXPECT_NE(check.text.find("\"cut\":true,\"file\":\"x.dll\"}\n"), std::string::npos);
  // Without a cut the document is whole.
  EXPECT_NE(check.text.find("\n{\"file\":\"x.dll\",\"headers\":{"), std::string::npos);
}

// The open containers are held as bits for the first levels and beyond them
// apart: a nest of objects and arrays far deeper than that, left to a
// shallow level and entered again, must be closed right by close_to() and
// by a recovery after a cut at any byte, and depth() must count it.
TEST(JsonWriter, DeepNestsAndTheirCuts) {
  constexpr std::size_t levels = 150;
  const auto is_array = [](std::size_t level, int round) { return (level * 7 + round) % 3 == 0; };
  std::string whole = "{\"file\":\"x.dll\"";
  for (int round = 0; round < 3; ++round) {
    whole += ",\"r" + std::to_string(round) + "\":";
    std::string ends;
    for (std::size_t level = 0; level < levels; ++level) {
      const bool array = is_array(level, round);
      whole += array ? "[" : "{";
      if (level + 1 < levels) whole += array ? "" : "\"k\":";
      ends.insert(0, array ? "]" : "}");
    }
    whole += ends;
  }
  whole += "}\n";
  const auto document = [&](JsonWriter& json) {
    for (int round = 0; round < 3; ++round) {
      const std::size_t outer = json.depth();
      json.key("r" + std::to_string(round));
      for (std::size_t level = 0; level < levels; ++level) {
        const bool array = is_array(level, round);
        array ? json.begin_array() : json.begin_object();
        ASSERT_EQ(json.depth(), outer + level + 1);
        if (level + 1 < levels && !array) json.key("k");
        json.commit();  // a cut goes back to here, with this many open
      }
      // Back to the shallow levels (below the word of bits) one by one, and
      // from there to the object at once.
      json.close_to(outer + 40);
      json.close_to(outer);
      ASSERT_EQ(json.depth(), outer);
    }
  };
  EXPECT_EQ(capture([&] {
              JsonWriter json;
              json.begin_object().member_text("file", "x.dll");
              document(json);
              json.end_object().end_line();
            }),
            whole);
  std::string lines;
  int cuts = 0;
  for (std::uint64_t budget = 0; budget < 2 * whole.size(); budget += 3) {
    lines += capture([&] {
      JsonWriter json;
      json.begin_object().member_text("file", "x.dll");
      json.commit();
      out_budget_begin(budget);
      try {
        document(json);
        json.commit();
        out_budget_end();
      } catch (const ReportCut&) {
        ++cuts;
        json.recover();
        json.close_to(1);
      }
      EXPECT_EQ(json.depth(), 1u);
      json.end_object().end_line();
    });
  }
  EXPECT_GT(cuts, 100);
  const JsonCheck check = canonical_json(lines);
  ASSERT_TRUE(check.ok) << check.text;
  EXPECT_NE(lines.find(whole), std::string::npos);  // a budget that cuts nothing
}

TEST(JsonWriter, IsoTimeStamps) {
  EXPECT_STREQ(iso_time_text(0).text, "1970-01-01T00:00:00Z");
  EXPECT_STREQ(iso_time_text(951782400).text, "2000-02-29T00:00:00Z");
  EXPECT_STREQ(iso_time_text(1600000000).text, "2020-09-13T12:26:40Z");
  EXPECT_STREQ(iso_time_text(0xFFFFFFFFu).text, "2106-02-07T06:28:15Z");
}

}  // namespace
