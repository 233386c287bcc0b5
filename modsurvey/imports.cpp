// SPDX-License-Identifier: MIT
// The import directory: each imported module with its binding state, its two
// thunk tables and one line per imported function.
//
// The descriptors, the name and address tables and the hint/name records are
// all read in place. The function lines, tens of thousands in a large image,
// are put together in place (line.h) rather than through printf. Each piece
// of a line is written once everything it shows has been read; when a read
// would leave the view, the open line is ended, the failure text follows and
// the report stops.
#include <cstdint>

#include "line.h"
#include "reports.h"
#include "output.h"
#include "nt_layout.h"
#include "time_text.h"

namespace {

constexpr std::uint32_t new_style_stamp = 0xFFFFFFFFu;
// The chain value of a module that is not bound in the old style: a table
// inside a 32-bit view never has that many entries, so no index reaches it.
constexpr std::uint32_t no_chain = 0xFFFFFFFFu;
// Function names are printed with "%-20.50s": at most 50 characters are
// shown, so no more than that is read either.
constexpr std::size_t function_name_limit = 50;
constexpr std::size_t name_width = 20;

enum class Binding { unbound, old_style, new_style };

// Lists the functions of one module from `walked` (the name table, or the
// address table when the name table is missing). `addresses` is the address
// table, read in step only while bound. The entries of both tables are
// layout.thunk_size bytes wide. Returns false when a read left the view,
// after the failure text has been printed.
bool report_functions(const NtLayout& layout, const Region& region, const std::uint8_t* walked,
                      const std::uint8_t* addresses, Binding binding, std::uint32_t chain) {
  for (std::uint32_t index = 0;; ++index) {
    std::uint64_t entry;
    if (!read_thunk(layout, walked, entry)) {
      report_failure();
      return false;
    }
    if (entry == 0) return true;

    // IMAGE_IMPORT_BY_NAME: the 16-bit hint, then the zero-terminated name.
    std::uint16_t hint = 0;
    const std::uint8_t* name = nullptr;
    std::ptrdiff_t name_length = 0;
    const bool by_ordinal = (entry & layout.ordinal_flag) != 0;
    if (!by_ordinal) {
      const std::uint8_t* record = region.at(hint_name_rva(entry));
      name = advance(record, sizeof(IMAGE_IMPORT_BY_NAME));
      if (!read_field(record, &IMAGE_IMPORT_BY_NAME::Hint, hint) ||
          (name_length = text_length(name, function_name_limit)) < 0) {
        report_failure();
        return false;
      }
    }

    // "      %6u %-20s" of the ordinal and "<ordinal>", or "      %6u %-20.50s"
    // of the hint and the name; then the last column.
    Line line;
    line.blanks(6);
    if (by_ordinal) {
      line.dec(static_cast<std::uint32_t>(entry & 0xFFFF), 6).put(' ').padded("<ordinal>", name_width);
    } else {
      line.dec(hint, 6).put(' ').padded_file_text(reinterpret_cast<const char*>(name),
                                                   static_cast<std::size_t>(name_length), name_width);
    }
    if (binding == Binding::unbound) {
      line.end();
    } else if (index == chain) {
      // "%12s" of a text longer than 12 characters.
      line.put("    --> forward").end();
      // Bound in the old style, the address-table entry of a forwarded import
      // holds the index of the next one (in its low 32 bits).
      std::uint64_t next;
      if (!read_thunk(layout, addresses, next)) {
        report_failure();
        return false;
      }
      chain = static_cast<std::uint32_t>(next);
    } else {
      std::uint64_t bound_address;
      if (!read_thunk(layout, addresses, bound_address)) {
        line.done();
        report_failure();
        return false;
      }
      line.hex_alternate(bound_address, 12).end();  // "%#12llx\n"
    }

    walked = advance(walked, layout.thunk_size);
    if (binding != Binding::unbound) addresses = advance(addresses, layout.thunk_size);
  }
}

}  // namespace

void report_imports(const NtLayout& layout, const Region& region, const std::uint8_t* first_descriptor) {
  const std::uint8_t* descriptor = first_descriptor;
  for (;; descriptor = advance(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR))) {
    if (!is_readable(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR))) break;
    const std::uint32_t name = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::Name);
    // A descriptor whose Name is 0 ends the array, whatever its other fields hold.
    if (name == 0) break;
    const std::uint32_t original_first_thunk = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::OriginalFirstThunk);
    const std::uint32_t time_date_stamp = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::TimeDateStamp);
    const std::uint32_t forwarder_chain = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::ForwarderChain);
    const std::uint32_t first_thunk = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::FirstThunk);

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
    if (!report_functions(layout, region, walked, addresses, binding, chain)) return;
  }

  // The walk stopped at an unreadable descriptor or at one whose Name is 0;
  // only the first gets the failure text.
  if (!is_readable(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR))) report_failure();
}
