// SPDX-License-Identifier: MIT
// The import directory: each imported module with its binding state, its two
// thunk tables and one line per imported function.
//
// The descriptors, the name and address tables and the hint/name records are
// all read in place. The function lines, tens of thousands in a large image,
// are put together by hand (format.h) rather than through printf. Each piece of a line is written once everything it shows
// has been read; when a read would leave the view, the open line is ended, the
// failure text follows and the report stops.
#include <cstdint>

#include "format.h"
#include "modsurvey.h"
#include "output.h"
#include "pe_format.h"
#include "time_text.h"

namespace {

constexpr std::uint32_t ordinal_flag = 0x80000000u;
constexpr std::uint32_t new_style_stamp = 0xFFFFFFFFu;
// The chain value of a module that is not bound in the old style: a table
// inside a 32-bit view never has that many entries, so no index reaches it.
constexpr std::uint32_t no_chain = 0xFFFFFFFFu;
// Function names are printed with "%-20.50s": at most 50 characters are
// shown, so no more than that is read either.
constexpr std::size_t function_name_limit = 50;
constexpr std::size_t name_width = 20;
constexpr char blanks[] = "                    ";  // name_width of them
constexpr std::uint32_t thunk_size = 4;
constexpr std::uint32_t hint_size = 2;

enum class Binding { unbound, old_style, new_style };

// Lists the functions of one module from `walked` (the name table, or the
// address table when the name table is missing). `addresses` is the address
// table, read in step only while bound. Returns false when a read left the
// view, after the failure text has been printed.
bool report_functions(const Region& region, const std::uint8_t* walked, const std::uint8_t* addresses,
                      Binding binding, std::uint32_t chain) {
  for (std::uint32_t index = 0;; ++index) {
    std::uint32_t entry;
    if (!read_u32(walked, entry)) {
      report_failure();
      return false;
    }
    if (entry == 0) return true;

    // "      %6u " of the ordinal or the hint, then the name.
    char line[64];  // the longest piece: 6 + 6 + 1 + 20 bytes
    char* end = fmt::put_blanks(line, 6);
    if (entry & ordinal_flag) {
      end = fmt::put_unsigned(end, entry & 0xFFFF, 6);
      *end++ = ' ';
      end = fmt::put_left(end, "<ordinal>", 9, name_width);  // "%-20s"
      out_write(line, static_cast<std::size_t>(end - line));
    } else {
      // IMAGE_IMPORT_BY_NAME: the 16-bit hint, then the zero-terminated name.
      const std::uint8_t* record = region.at(entry);
      std::uint16_t hint;
      if (!read_u16(record, hint)) {
        report_failure();
        return false;
      }
      const std::uint8_t* name = advance(record, hint_size);
      const std::ptrdiff_t name_length = text_length(name, function_name_limit);
      if (name_length < 0) {
        report_failure();
        return false;
      }
      end = fmt::put_unsigned(end, hint, 6);
      *end++ = ' ';
      out_write(line, static_cast<std::size_t>(end - line));
      const std::size_t length = static_cast<std::size_t>(name_length);
      out_file_text(reinterpret_cast<const char*>(name), length);  // "%-20.*s"
      if (length < name_width) out_write(blanks, name_width - length);
    }

    if (binding == Binding::unbound) {
      out_char('\n');
    } else if (index == chain) {
      // "%12s" of a text longer than 12 characters.
      out_text("    --> forward\n");
      // Bound in the old style, the address-table entry of a forwarded import
      // holds the index of the next one.
      if (!read_u32(addresses, chain)) {
        report_failure();
        return false;
      }
    } else {
      std::uint32_t bound_address;
      if (!read_u32(addresses, bound_address)) {
        report_failure();
        return false;
      }
      // "%#12x\n".
      end = fmt::put_hex_alternate(line, bound_address, 12);
      *end++ = '\n';
      out_write(line, static_cast<std::size_t>(end - line));
    }

    walked = advance(walked, thunk_size);
    if (binding != Binding::unbound) addresses = advance(addresses, thunk_size);
  }
}

}  // namespace

void report_imports(const Region& region, const std::uint8_t* first_descriptor) {
  const std::uint8_t* descriptor = first_descriptor;
  for (;; descriptor = advance(descriptor, pe::import_descriptor_size)) {
    if (!is_readable(descriptor, pe::import_descriptor_size)) break;
    const std::uint32_t name = load_u32(descriptor + pe::id_name);
    // A descriptor whose Name is 0 ends the array, whatever its other fields hold.
    if (name == 0) break;
    const std::uint32_t original_first_thunk = load_u32(descriptor + pe::id_original_first_thunk);
    const std::uint32_t time_date_stamp = load_u32(descriptor + pe::id_time_date_stamp);
    const std::uint32_t forwarder_chain = load_u32(descriptor + pe::id_forwarder_chain);
    const std::uint32_t first_thunk = load_u32(descriptor + pe::id_first_thunk);

    const std::uint8_t* module_name = region.at(name);
    const std::ptrdiff_t module_name_length = text_length(module_name);
    if (module_name_length < 0) {
      report_failure();
      return;
    }
    out_text("\n      from \"");
    out_file_text(reinterpret_cast<const char*>(module_name), static_cast<std::size_t>(module_name_length));
    out_text("\":\n");

    Binding binding;
    if (time_date_stamp == new_style_stamp) {
      out_line("      bound, new style");
      binding = Binding::new_style;
    } else if (time_date_stamp != 0) {
      out_printf("      bound (old style) to %s", time_text(time_date_stamp).text);
      binding = Binding::old_style;
    } else {
      out_line("      not bound");
      binding = Binding::unbound;
    }
    out_printf("      name table at %#x, address table at %#x\n", original_first_thunk, first_thunk);

    const std::uint8_t* addresses = region.at(first_thunk);
    const std::uint8_t* walked = region.at(original_first_thunk);
    if (original_first_thunk == 0) {
      // Without a name table the names are taken from the address table, which
      // then cannot also show bound addresses.
      out_line("      (hint table missing, probably Borland bug)");
      binding = Binding::unbound;
      walked = addresses;
    }
    out_printf("      %6s %s\n", "hint", "name");
    out_printf("      %6s %s\n", "----", "----");

    const std::uint32_t chain = binding == Binding::old_style ? forwarder_chain : no_chain;
    if (!report_functions(region, walked, addresses, binding, chain)) return;
  }

  // The walk stopped at an unreadable descriptor or at one whose Name is 0;
  // only the first gets the failure text.
  if (!is_readable(descriptor, pe::import_descriptor_size)) report_failure();
}
