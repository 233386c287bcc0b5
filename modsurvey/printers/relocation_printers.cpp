// SPDX-License-Identifier: MIT
// The base relocation table's text and JSON, from the blocks of its walk
// (walks/relocation_walk.h).
//
// Tables run to millions of entries, so the lines are formatted by hand,
// straight into the output buffer, and the JSON elements likewise.
#include "relocation_printers.h"

#include <cstdint>
#include <cstring>

#include "report_failure.h"
#include "format.h"
#include "json_report.h"
#include "line.h"
#include "output.h"

namespace {

// The end of an entry line, " (type name)\n", for each of the 16 types, each
// in a slot of 16 bytes so that it is copied with one move of fixed size.
// Types 8 to 15 have no name: " (???)\n".
constexpr std::size_t tail_slot = 16;
// A 64-bit image has one more type, 10 (IMAGE_REL_BASED_DIR64).
struct TypeTails {
  char text[16][tail_slot];
  std::uint8_t length[16];
};
constexpr TypeTails make_tails(bool pe32plus) {
  TypeTails tails{};
  for (unsigned t = 0; t < 16; ++t) {
    char* tail = tails.text[t];
    std::size_t n = 0;
    tail[n++] = ' ';
    tail[n++] = '(';
    for (const char* name = relocation_type_name(t, pe32plus); *name != '\0'; ++name) tail[n++] = *name;
    tail[n++] = ')';
    tail[n++] = '\n';
    tails.length[t] = static_cast<std::uint8_t>(n);
  }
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

// The three hexadecimal digits of each offset, in slots of four bytes so
// that one move of fixed size copies them (the fourth byte is overwritten).
struct OffsetDigits {
  char digits[4096][4];
};
constexpr OffsetDigits make_offset_digits() {
  constexpr char hex_digits[] = "0123456789abcdef";
  OffsetDigits d{};
  for (int o = 0; o < 4096; ++o) {
    d.digits[o][0] = hex_digits[o >> 8];
    d.digits[o][1] = hex_digits[(o >> 4) & 0xF];
    d.digits[o][2] = hex_digits[o & 0xF];
  }
  return d;
}
constexpr OffsetDigits offset_digits = make_offset_digits();
// The entry lines are written in place into the output buffer, a batch at a time.
void print_entries(const TypeTails& tails, const RelocationEntries& entries) {
  const std::uint32_t count = entries.count;
  constexpr std::uint32_t batch = out_reserve_limit / entry_line_room;
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = count - done < batch ? count - done : batch;
    char* line = out_reserve(n * entry_line_room);
    for (std::uint32_t i = done; i < done + n; ++i) {
      const std::uint16_t entry = entries.at(i);
      std::memcpy(line, entry_lead, entry_lead_length);
      line += entry_lead_length;
      std::memcpy(line, offset_digits.digits[entry & 0xFFF], 4);
      line += 3;
      std::memcpy(line, tails.text[entry >> 12], tail_slot);
      line += tails.length[entry >> 12];
    }
    out_commit(line);
    done += n;
  }
}

// The entries of a block as {"type":T,"type_name":"N","offset":O,"rva":R},
// put together in place a batch at a time: a table can hold millions. Each
// element is two copies of fixed size from tables (the head with its type
// and the type's name, by the layout; the offset's digits with the next key)
// and the digits of the entry's RVA.
constexpr std::size_t head_slot = 48;
struct EntryPieces {
  char head[2][16][head_slot];  // {"type":T,"type_name":"N","offset":
  std::uint8_t head_length[2][16];
  char tail[4096][16];  // O,"rva":
  std::uint8_t tail_length[4096];
};
constexpr std::size_t copy_text(char* to, const char* text) {
  std::size_t n = 0;
  for (; text[n] != '\0'; ++n) to[n] = text[n];
  return n;
}
constexpr EntryPieces make_pieces() {
  EntryPieces p{};
  for (int layout = 0; layout < 2; ++layout) {
    for (int t = 0; t < 16; ++t) {
      char* head = p.head[layout][t];
      std::size_t n = copy_text(head, "{\"type\":");
      if (t >= 10) head[n++] = '1';
      head[n++] = static_cast<char>('0' + t % 10);
      n += copy_text(head + n, ",\"type_name\":\"");
      n += copy_text(head + n, relocation_type_name(static_cast<unsigned>(t), layout == 1));
      n += copy_text(head + n, "\",\"offset\":");
      p.head_length[layout][t] = static_cast<std::uint8_t>(n);
    }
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
    n += copy_text(p.tail[o] + n, ",\"rva\":");
    p.tail_length[o] = static_cast<std::uint8_t>(n);
  }
  return p;
}
constexpr EntryPieces entry_pieces = make_pieces();
static_assert(entry_pieces.head_length[0][4] < head_slot);

// The RVAs of a block's entries, the page plus offsets below 4096, in
// decimal without a division per entry: the page is split into its value
// above the last four digits (`high`) and its last four (`low`); an entry's
// last four digits are then (low + offset) % 10000 from a table, and the
// digits above them those of high or high + 1, written once per block.
struct FourDigits {
  char digits[10000][4];  // "0000" to "9999"
};
constexpr FourDigits make_four_digits() {
  FourDigits f{};
  for (int v = 0; v < 10000; ++v) {
    f.digits[v][0] = static_cast<char>('0' + v / 1000);
    f.digits[v][1] = static_cast<char>('0' + v / 100 % 10);
    f.digits[v][2] = static_cast<char>('0' + v / 10 % 10);
    f.digits[v][3] = static_cast<char>('0' + v % 10);
  }
  return f;
}
constexpr FourDigits four_digits = make_four_digits();

class BlockRvas {
 public:
  explicit BlockRvas(std::uint32_t page) : page_(page), low_(page % 10000) {
    // A page within 4095 of 2^32: the sums wrap, and each RVA is converted
    // by itself.
    plain_ = page > 0xFFFFFFFFu - 0xFFFu || page / 10000 == 0;
    for (std::uint32_t carry = 0; carry < 2; ++carry) {
      char* end = fmt::put_unsigned(high_[carry], page / 10000 + carry);
      high_length_[carry] = static_cast<std::uint8_t>(end - high_[carry]);
    }
  }
  // The decimal digits of the entry's RVA at out; returns their end.
  char* put(char* out, std::uint32_t offset) const {
    if (plain_) return fmt::put_unsigned(out, page_ + offset);
    std::uint32_t last = low_ + offset;
    const std::uint32_t carry = last >= 10000 ? 1 : 0;
    last -= carry * 10000;
    std::memcpy(out, high_[carry], sizeof high_[0]);
    out += high_length_[carry];
    std::memcpy(out, four_digits.digits[last], 4);
    return out + 4;
  }

 private:
  std::uint32_t page_, low_;
  bool plain_;
  char high_[2][8];  // at most six digits (429496), in a slot copied whole
  std::uint8_t high_length_[2];
};

// The most one element takes while it is written: the comma, both slots,
// the RVA's digits (copied in slots of eight and four bytes) and the brace.
constexpr std::size_t entry_element_room = 1 + head_slot + sizeof entry_pieces.tail[0] + 8 + 4 + 1;

char* json_entry(char* out, const EntryPieces& pieces, int layout, const BlockRvas& rvas, std::uint16_t entry) {
  std::memcpy(out, pieces.head[layout][entry >> 12], head_slot);
  out += pieces.head_length[layout][entry >> 12];
  std::memcpy(out, pieces.tail[entry & 0xFFF], sizeof pieces.tail[0]);
  out += pieces.tail_length[entry & 0xFFF];
  // The RVA that the entry patches: the block's page plus the offset.
  out = rvas.put(out, entry & 0xFFFu);
  *out++ = '}';
  return out;
}

void json_entries(JsonWriter& json, bool pe32plus, std::uint32_t page, const RelocationEntries& entries) {
  const int layout = pe32plus ? 1 : 0;
  const BlockRvas rvas(page);
  const std::uint32_t count = entries.count;
  constexpr std::uint32_t batch = JsonWriter::elements_limit / entry_element_room;
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = count - done < batch ? count - done : batch;
    bool comma;
    char* out = json.elements_room(n * entry_element_room, comma);
    std::uint32_t i = done;
    // The first element of the list has no comma before it.
    if (!comma && n != 0) out = json_entry(out, entry_pieces, layout, rvas, entries.at(i++));
    for (; i < done + n; ++i) {
      *out++ = ',';
      out = json_entry(out, entry_pieces, layout, rvas, entries.at(i));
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
  json_entries(json, pe32plus, r.VirtualAddress, r.entries);
}

void RelocationJson::failure() { json_error_element(json, data_inaccessible); }
