// SPDX-License-Identifier: MIT
// The base relocation table, block by block and entry by entry, on request.
//
// Each block covers one page: an 8-byte header (the page's RVA and the block's
// size including the header) and 16-bit entries, the type in the top four bits
// and the offset within the page in the low twelve. A block whose page RVA is
// 0 ends the table.
//
// Tables run to millions of entries, so the lines are formatted by hand,
// straight into the output buffer: a block is checked whole once, and the
// entry loop reads without further probes.
#include <cstdint>
#include <cstring>

#include "json_report.h"
#include "line.h"
#include "reports.h"
#include "output.h"


namespace {

constexpr std::uint32_t block_header_size = sizeof(IMAGE_BASE_RELOCATION);
constexpr std::uint32_t entry_size = 2;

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
void print_entries(const TypeTails& tails, const std::uint8_t* entries, std::uint32_t count) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  constexpr std::uint32_t batch = out_reserve_limit / entry_line_room;
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = count - done < batch ? count - done : batch;
    char* line = out_reserve(n * entry_line_room);
    const std::uint8_t* entry_at = entries + static_cast<std::size_t>(entry_size) * done;
    for (std::uint32_t i = 0; i < n; ++i, entry_at += entry_size) {
      const std::uint16_t entry = load_u16(entry_at);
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

// The blocks of the table from `table` up to the one whose page is 0, each
// checked whole (header and entries) before printer.block(); the walk ends
// at printer.failure() when a block runs off the view.
template <class Printer>
void walk_relocations(const std::uint8_t* table, Printer& printer) {
  const std::uint8_t* block = table;
  for (;;) {
    // The header is checked whole, also that of the block that ends the table.
    if (!is_readable(block, block_header_size)) return printer.failure();
    const std::uint32_t page = load_field(block, &IMAGE_BASE_RELOCATION::VirtualAddress);
    if (page == 0) return;
    const std::uint32_t size_of_block = load_field(block, &IMAGE_BASE_RELOCATION::SizeOfBlock);
    // A block shorter than its own header has no entry count.
    if (size_of_block < block_header_size) return printer.failure();
    const std::uint32_t count = (size_of_block - block_header_size) / entry_size;
    const std::uint8_t* entries = advance(block, block_header_size);
    const std::size_t entries_length = static_cast<std::size_t>(entry_size) * count;
    // The whole block is checked before its line is printed.
    if (count != 0 && !is_readable(entries, entries_length)) return printer.failure();
    printer.block(page, size_of_block, count, entries);
    // The next block follows the last whole entry: one byte before the end of
    // a block whose size is odd.
    block = advance(entries, static_cast<std::int64_t>(entries_length));
  }
}

struct RelocationText {
  const TypeTails& tails;

  void block(std::uint32_t page, std::uint32_t, std::uint32_t count, const std::uint8_t* entries) {
    // "\n        %u relocations starting at 0x%04x\n"
    Line().put("\n        ").dec(count).put(" relocations starting at 0x").hex_zero(page, 4).end();
    print_entries(tails, entries, count);
  }
  void failure() { report_failure(); }
};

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

void json_entries(JsonWriter& json, const std::uint8_t* entries, std::uint32_t count) {
  constexpr std::uint32_t batch = JsonWriter::elements_limit / entry_element_room;
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = count - done < batch ? count - done : batch;
    bool comma;
    char* out = json.elements_room(n * entry_element_room, comma);
    const std::uint8_t* entry_at = entries + static_cast<std::size_t>(entry_size) * done;
    std::uint32_t i = 0;
    if (!comma && n != 0) {
      // The first element of the list has no comma before it.
      const std::uint16_t entry = load_u16(entry_at);
      std::memcpy(out, entry_pieces.head[entry >> 12], sizeof entry_pieces.head[0]);
      out += entry_pieces.head_length[entry >> 12];
      std::memcpy(out, entry_pieces.tail[entry & 0xFFF], sizeof entry_pieces.tail[0]);
      out += entry_pieces.tail_length[entry & 0xFFF];
      entry_at += entry_size;
      i = 1;
    }
    for (; i < n; ++i, entry_at += entry_size) {
      const std::uint16_t entry = load_u16(entry_at);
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

struct RelocationJson {
  JsonWriter& json;

  void block(std::uint32_t page, std::uint32_t size_of_block, std::uint32_t count, const std::uint8_t* entries) {
    json.begin_object().member("VirtualAddress", page).member("SizeOfBlock", size_of_block).member("count", count);
    json.key("entries").begin_array();
    json_entries(json, entries, count);
    json.end_array().end_object();
  }
  void failure() { json_error_element(json, data_inaccessible); }
};

}  // namespace

void report_relocations(const NtLayout& layout, const Region&, const std::uint8_t* table) {
  if (!show_relocations) {
    out_line("    (relocations skipped)");
    return;
  }
  RelocationText text{type_tails[layout.kind == LayoutKind::pe32plus ? 1 : 0]};
  walk_relocations(table, text);
}

void json_relocations(JsonWriter& json, const std::uint8_t* table) {
  if (!show_relocations) {
    json.key("relocations_skipped").boolean(true);
    return;
  }
  json.key("blocks").begin_array();
  RelocationJson printer{json};
  walk_relocations(table, printer);
  json.end_array();
}
