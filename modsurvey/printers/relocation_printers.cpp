// SPDX-License-Identifier: MIT
// The base relocation table's text and JSON, from the blocks of its walk
// (walks/relocation_walk.h).
//
// Tables run to millions of entries, so the lines are formatted by hand,
// straight into the output buffer, and the JSON elements likewise.
#include "relocation_printers.h"

#include <cstdint>
#include <cstring>

#include "failure_text.h"
#include "json_report.h"
#include "line.h"
#include "output.h"

namespace {

// The end of an entry line, " (type name)\n", for each of the 16 types, each
// in a slot of 16 bytes so that it is copied with one move of fixed size.
// Types 8 to 15 have no name: " (???)\n", escaped so as not to read as trigraphs.
constexpr std::size_t tail_slot = 16;
// A 64-bit image has one more type, 10 (IMAGE_REL_BASED_DIR64).
struct TypeTails {
  char text[16][tail_slot];
  std::uint8_t length[16];
};
constexpr std::size_t text_length_of(const char (&text)[tail_slot]) {
  std::size_t n = 0;
  while (n < tail_slot && text[n] != '\0') ++n;
  return n;
}
constexpr TypeTails make_tails(bool dir64) {
  TypeTails tails{{" (nop)\n", " (fix high)\n", " (fix low)\n", " (fix hilo)\n", " (fix highadj)\n", " (jmpaddr)\n",
                   " (section)\n", " (fix rel32)\n", " (?\?\?)\n", " (?\?\?)\n", " (?\?\?)\n", " (?\?\?)\n",
                   " (?\?\?)\n", " (?\?\?)\n", " (?\?\?)\n", " (?\?\?)\n"},
                  {}};
  if (dir64) {
    constexpr char text[] = " (dir64)\n";
    for (std::size_t i = 0; i < sizeof text; ++i) tails.text[10][i] = text[i];
  }
  for (int i = 0; i < 16; ++i) tails.length[i] = static_cast<std::uint8_t>(text_length_of(tails.text[i]));
  return tails;
}
// By layout: PE32, PE32+.
constexpr TypeTails type_tails[] = {make_tails(false), make_tails(true)};
static_assert(type_tails[0].length[4] == 15, "the longest tail fills its slot but for the zero");
static_assert(type_tails[1].length[10] == 9);

// "            offset 0x%03x (%s)\n": the offset has 12 bits, so it always
// takes exactly three hexadecimal digits.
constexpr char entry_lead[] = "            offset 0x";
constexpr std::size_t entry_lead_length = sizeof entry_lead - 1;
// The room one line takes while it is written: its tail is moved whole.
constexpr std::size_t entry_line_room = entry_lead_length + 3 + tail_slot;

// The entry lines are written in place into the output buffer, a batch at a time.
void print_entries(const TypeTails& tails, const RelocationEntries& entries) {
  const std::uint32_t count = entries.count;
  static constexpr char hex_digits[] = "0123456789abcdef";
  constexpr std::uint32_t batch = out_reserve_limit / entry_line_room;
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = count - done < batch ? count - done : batch;
    char* line = out_reserve(n * entry_line_room);
    for (std::uint32_t i = done; i < done + n; ++i) {
      const std::uint16_t entry = entries.at(i);
      std::memcpy(line, entry_lead, entry_lead_length);
      line += entry_lead_length;
      line[0] = hex_digits[(entry >> 8) & 0xF];
      line[1] = hex_digits[(entry >> 4) & 0xF];
      line[2] = hex_digits[entry & 0xF];
      line += 3;
      std::memcpy(line, tails.text[entry >> 12], tail_slot);
      line += tails.length[entry >> 12];
    }
    out_commit(line);
    done += n;
  }
}

// The entries of a block as {"type":T,"offset":O}, put together in place a
// batch at a time: a table can hold millions. Each element is two copies of
// fixed size from tables: the head with its type, and the offset's digits
// with the closing brace.
struct EntryPieces {
  char head[16][24];  // {"type":T,"offset":
  std::uint8_t head_length[16];
  char tail[4096][8];  // O}
  std::uint8_t tail_length[4096];
};
constexpr EntryPieces make_pieces() {
  EntryPieces p{};
  for (int t = 0; t < 16; ++t) {
    const char lead[] = "{\"type\":";
    const char key[] = ",\"offset\":";
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < sizeof lead; ++i) p.head[t][n++] = lead[i];
    if (t >= 10) p.head[t][n++] = '1';
    p.head[t][n++] = static_cast<char>('0' + t % 10);
    for (std::size_t i = 0; i + 1 < sizeof key; ++i) p.head[t][n++] = key[i];
    p.head_length[t] = static_cast<std::uint8_t>(n);
  }
  for (int o = 0; o < 4096; ++o) {
    char digits[4] = {};
    int k = 4;
    int v = o;
    do {
      digits[--k] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    std::size_t n = 0;
    for (int i = k; i < 4; ++i) p.tail[o][n++] = digits[i];
    p.tail[o][n++] = '}';
    p.tail_length[o] = static_cast<std::uint8_t>(n);
  }
  return p;
}
constexpr EntryPieces entry_pieces = make_pieces();
// The most one element takes while it is written: the comma and both slots.
constexpr std::size_t entry_element_room = 1 + sizeof entry_pieces.head[0] + sizeof entry_pieces.tail[0];

void json_entries(JsonWriter& json, const RelocationEntries& entries) {
  const std::uint32_t count = entries.count;
  constexpr std::uint32_t batch = JsonWriter::elements_limit / entry_element_room;
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = count - done < batch ? count - done : batch;
    bool comma;
    char* out = json.elements_room(n * entry_element_room, comma);
    std::uint32_t i = done;
    if (!comma && n != 0) {
      // The first element of the list has no comma before it.
      const std::uint16_t entry = entries.at(i);
      std::memcpy(out, entry_pieces.head[entry >> 12], sizeof entry_pieces.head[0]);
      out += entry_pieces.head_length[entry >> 12];
      std::memcpy(out, entry_pieces.tail[entry & 0xFFF], sizeof entry_pieces.tail[0]);
      out += entry_pieces.tail_length[entry & 0xFFF];
      ++i;
    }
    for (; i < done + n; ++i) {
      const std::uint16_t entry = entries.at(i);
      *out++ = ',';
      std::memcpy(out, entry_pieces.head[entry >> 12], sizeof entry_pieces.head[0]);
      out += entry_pieces.head_length[entry >> 12];
      std::memcpy(out, entry_pieces.tail[entry & 0xFFF], sizeof entry_pieces.tail[0]);
      out += entry_pieces.tail_length[entry & 0xFFF];
    }
    json.elements_taken(out);
    done += n;
  }
}

}  // namespace

RelocationText::RelocationText(bool pe32plus) : pe32plus_(pe32plus) {}

void RelocationText::block(const RelocationBlockRecord& r) {
  // "\n        %u relocations starting at 0x%04x\n"
  Line().put("\n        ").dec(r.entries.count).put(" relocations starting at 0x").hex_zero(r.VirtualAddress, 4).end();
  print_entries(type_tails[pe32plus_ ? 1 : 0], r.entries);
}

void RelocationText::failure() { report_failure(); }

void RelocationJson::block(const RelocationBlockRecord& r) {
  JsonObjectScope object(json);
  json.member("VirtualAddress", r.VirtualAddress).member("SizeOfBlock", r.SizeOfBlock).member("count", r.entries.count);
  json.key("entries");
  JsonArrayScope list(json);
  json_entries(json, r.entries);
}

void RelocationJson::failure() { json_error_element(json, data_inaccessible); }
