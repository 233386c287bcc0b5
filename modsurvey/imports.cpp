// SPDX-License-Identifier: MIT
// The import directory: each imported module with its binding state, its two
// thunk tables and one line per imported function; and the delay-load import
// table, walked with the same checks, which only the JSON shows.
//
// The descriptors, the name and address tables and the hint/name records are
// all read in place. The function lines, tens of thousands in a large image,
// are put together in place (line.h) rather than through printf. Each piece
// of a line is written once everything it shows has been read; when a read
// would leave the view, the open line is ended, the failure text follows and
// the report stops.
//
// One walk (walk_imports) reads the tables and hands each module and each
// function to a printer: the text report or the JSON.
#include <cstdint>

#include "json_report.h"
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
// shown, so no more than that is read either (the JSON shows the whole name,
// which it reads once the text's check has passed).
constexpr std::size_t function_name_limit = 50;
constexpr std::size_t name_width = 20;

enum class Binding { unbound, old_style, new_style };

// A text of the file: its bytes, and whether a zero byte ends it inside the
// view (a function name read to its limit may not be).
struct FileText {
  const char* bytes;
  std::size_t length;
};

struct ImportModule {
  std::uint32_t OriginalFirstThunk, TimeDateStamp, ForwarderChain, Name, FirstThunk;
  FileText module;
  Binding stamp_binding;  // as the time stamp says
  bool names_from_address_table;  // OriginalFirstThunk is 0
};

enum class BoundColumn { none, forward, address, unreadable };

struct ImportFunction {
  std::uint64_t entry;  // the name-table entry as stored
  bool by_ordinal;
  std::uint16_t ordinal;  // the entry's low 16 bits
  std::uint16_t hint;
  FileText name;       // at most function_name_limit bytes
  FileText full_name;  // the whole name, when the printer asks for it
  bool name_ends;      // full_name ends with its zero byte inside the view
  BoundColumn column;
  std::uint64_t bound_address;
};

// The whole name at p, whose first `shown` bytes passed the text's check.
void read_full_name(const std::uint8_t* p, ImportFunction& f) {
  const std::ptrdiff_t whole = text_length(p);
  f.name_ends = whole >= 0;
  const std::size_t length = whole >= 0 ? static_cast<std::size_t>(whole) : bounded_text_length(p, SIZE_MAX);
  f.full_name = FileText{reinterpret_cast<const char*>(p), length};
}

// Lists the functions of one module from `walked` (the name table, or the
// address table when the name table is missing). `addresses` is the address
// table, read in step only while bound. The entries of both tables are
// layout.thunk_size bytes wide. Returns false when a read left the view,
// after printer.failure().
template <class Printer>
bool walk_functions(const NtLayout& layout, const Region& region, const std::uint8_t* walked,
                    const std::uint8_t* addresses, Binding binding, std::uint32_t chain, Printer& printer) {
  for (std::uint32_t index = 0;; ++index) {
    ImportFunction f{};
    if (!read_thunk(layout, walked, f.entry)) {
      printer.failure();
      return false;
    }
    if (f.entry == 0) return true;

    // IMAGE_IMPORT_BY_NAME: the 16-bit hint, then the zero-terminated name.
    f.by_ordinal = (f.entry & layout.ordinal_flag) != 0;
    f.ordinal = static_cast<std::uint16_t>(f.entry & 0xFFFF);
    if (!f.by_ordinal) {
      const std::uint8_t* record = region.at(hint_name_rva(f.entry));
      const std::uint8_t* name = advance(record, sizeof(IMAGE_IMPORT_BY_NAME));
      std::ptrdiff_t name_length = 0;
      if (!read_field(record, &IMAGE_IMPORT_BY_NAME::Hint, f.hint) ||
          (name_length = text_length(name, function_name_limit)) < 0) {
        printer.failure();
        return false;
      }
      f.name = FileText{reinterpret_cast<const char*>(name), static_cast<std::size_t>(name_length)};
      if (Printer::full_names) read_full_name(name, f);
    }

    bool chain_unreadable = false;
    if (binding == Binding::unbound) {
      f.column = BoundColumn::none;
    } else if (index == chain) {
      f.column = BoundColumn::forward;
      // Bound in the old style, the address-table entry of a forwarded import
      // holds the index of the next one (in its low 32 bits).
      std::uint64_t next;
      if (read_thunk(layout, addresses, next)) {
        chain = static_cast<std::uint32_t>(next);
      } else {
        chain_unreadable = true;
      }
    } else {
      f.column = read_thunk(layout, addresses, f.bound_address) ? BoundColumn::address : BoundColumn::unreadable;
    }
    printer.function(f);
    if (chain_unreadable || f.column == BoundColumn::unreadable) {
      printer.failure();
      return false;
    }

    walked = advance(walked, layout.thunk_size);
    if (binding != Binding::unbound) addresses = advance(addresses, layout.thunk_size);
  }
}

// The descriptors from `first_descriptor` up to the one whose Name is 0:
// printer.module(m), then its functions, then printer.module_end(); the
// walk ends at printer.failure() when a read would leave the view.
template <class Printer>
void walk_imports(const NtLayout& layout, const Region& region, const std::uint8_t* first_descriptor,
                  Printer& printer) {
  const std::uint8_t* descriptor = first_descriptor;
  for (;; descriptor = advance(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR))) {
    if (!is_readable(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR))) break;
    ImportModule m{};
    m.Name = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::Name);
    // A descriptor whose Name is 0 ends the array, whatever its other fields hold.
    if (m.Name == 0) break;
    m.OriginalFirstThunk = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::OriginalFirstThunk);
    m.TimeDateStamp = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::TimeDateStamp);
    m.ForwarderChain = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::ForwarderChain);
    m.FirstThunk = load_field(descriptor, &IMAGE_IMPORT_DESCRIPTOR::FirstThunk);

    const std::uint8_t* module_name = region.at(m.Name);
    const std::ptrdiff_t module_name_length = text_length(module_name);
    if (module_name_length < 0) return printer.failure();
    m.module = FileText{reinterpret_cast<const char*>(module_name), static_cast<std::size_t>(module_name_length)};
    m.stamp_binding = m.TimeDateStamp == new_style_stamp ? Binding::new_style
                      : m.TimeDateStamp != 0         ? Binding::old_style
                                                     : Binding::unbound;
    m.names_from_address_table = m.OriginalFirstThunk == 0;
    printer.module(m);

    const std::uint8_t* addresses = region.at(m.FirstThunk);
    const std::uint8_t* walked = region.at(m.OriginalFirstThunk);
    Binding binding = m.stamp_binding;
    if (m.names_from_address_table) {
      // Without a name table the names are taken from the address table, which
      // then cannot also show bound addresses.
      binding = Binding::unbound;
      walked = addresses;
    }
    const std::uint32_t chain = binding == Binding::old_style ? m.ForwarderChain : no_chain;
    if (!walk_functions(layout, region, walked, addresses, binding, chain, printer)) return;
    printer.module_end();
  }

  // The walk stopped at an unreadable descriptor or at one whose Name is 0;
  // only the first gets the failure text.
  if (!is_readable(descriptor, sizeof(IMAGE_IMPORT_DESCRIPTOR))) printer.failure();
}

// --- The text ---------------------------------------------------------------

struct ImportText {
  static constexpr bool full_names = false;

  void module(const ImportModule& m) {
    out_text("\n      from \"");
    out_file_text(m.module.bytes, m.module.length);
    out_text("\":\n");
    if (m.stamp_binding == Binding::new_style) {
      out_line("      bound, new style");
    } else if (m.stamp_binding == Binding::old_style) {
      out_printf("      bound (old style) to %s", time_text(m.TimeDateStamp).text);
    } else {
      out_line("      not bound");
    }
    out_printf("      name table at %#x, address table at %#x\n", m.OriginalFirstThunk, m.FirstThunk);
    if (m.names_from_address_table) out_line("      (hint table missing, probably Borland bug)");
    out_printf("      %6s %s\n", "hint", "name");
    out_printf("      %6s %s\n", "----", "----");
  }

  void function(const ImportFunction& f) {
    // "      %6u %-20s" of the ordinal and "<ordinal>", or "      %6u %-20.50s"
    // of the hint and the name; then the last column.
    Line line;
    line.blanks(6);
    if (f.by_ordinal) {
      line.dec(f.ordinal, 6).put(' ').padded("<ordinal>", name_width);
    } else {
      line.dec(f.hint, 6).put(' ').padded_file_text(f.name.bytes, f.name.length, name_width);
    }
    switch (f.column) {
      case BoundColumn::none: line.end(); break;
      case BoundColumn::forward: line.put("    --> forward").end(); break;  // "%12s" of a longer text
      case BoundColumn::address: line.hex_alternate(f.bound_address, 12).end(); break;  // "%#12llx\n"
      case BoundColumn::unreadable: line.done(); break;  // the failure text ends the line
    }
  }

  void module_end() {}
  void failure() { report_failure(); }
};

// --- The JSON ---------------------------------------------------------------

// A function of either import table: by name (Hint, Name) or by ordinal.
void json_function_name(JsonWriter& json, const ImportFunction& f) {
  if (f.by_ordinal) {
    json.member("Ordinal", f.ordinal);
    return;
  }
  json.member("Hint", f.hint);
  json.file_text_member("Name", f.full_name.bytes, f.full_name.length);
  // The view ends before the name does: the name is what the view holds.
  if (!f.name_ends) json.key("name_unterminated").boolean(true);
}

// The modules of the import table as the "modules" list: each with its
// descriptor's fields, its name, its binding and its "functions".
struct ImportJson {
  static constexpr bool full_names = true;
  JsonWriter& json;
  bool in_module = false;

  void module(const ImportModule& m) {
    json.begin_object();
    json.file_text_member("module", m.module.bytes, m.module.length);
    json.member("OriginalFirstThunk", m.OriginalFirstThunk);
    json.member("TimeDateStamp", m.TimeDateStamp);
    json.member("ForwarderChain", m.ForwarderChain);
    json.member("Name", m.Name);
    json.member("FirstThunk", m.FirstThunk);
    if (m.stamp_binding == Binding::new_style) {
      json.member_text("binding", "new style");
    } else if (m.stamp_binding == Binding::old_style) {
      json.member_text("binding", "old style").member_text("bound_utc", iso_time_text(m.TimeDateStamp).text);
    } else {
      json.member_text("binding", "none");
    }
    if (m.names_from_address_table) json.key("names_from_address_table").boolean(true);
    json.key("functions").begin_array();
    in_module = true;
  }

  void function(const ImportFunction& f) {
    json.begin_object();
    json_function_name(json, f);
    if (f.column == BoundColumn::forward) json.key("forward").boolean(true);
    if (f.column == BoundColumn::address) json.member("bound_address", f.bound_address);
    json.end_object();
  }

  void module_end() {
    json.end_array().end_object();
    in_module = false;
  }

  // The error element ends the list it happened in; an open module ends too.
  void failure() {
    json_error_element(json, data_inaccessible);
    if (in_module) module_end();
  }
};

// --- The delay-load import table -------------------------------------------

struct DelayModule {
  const std::uint8_t* descriptor;  // probed whole
  FileText module;
};

// The descriptors from `first` up to the one whose DllNameRVA is 0, each
// module's functions from its name table (or its address table when the name
// table is missing), with the checks of the import table. Addresses are
// translated through `region`; a descriptor without the RVA attribute holds
// virtual addresses, which are made RVAs by taking off the image base.
template <class Printer>
void walk_delay_imports(const NtLayout& layout, const Region& region, std::uint64_t image_base,
                        const std::uint8_t* first, Printer& printer) {
  constexpr std::uint32_t rva_attribute = 1;  // dlattrRva
  for (const std::uint8_t* descriptor = first;; descriptor = advance(descriptor, sizeof(IMAGE_DELAYLOAD_DESCRIPTOR))) {
    if (!is_readable(descriptor, sizeof(IMAGE_DELAYLOAD_DESCRIPTOR))) return printer.failure();
    const std::uint32_t name = load_field(descriptor, &IMAGE_DELAYLOAD_DESCRIPTOR::DllNameRVA);
    if (name == 0) return;
    const bool holds_rvas = load_field(descriptor, &IMAGE_DELAYLOAD_DESCRIPTOR::Attributes) & rva_attribute;
    const std::uint32_t bias = holds_rvas ? 0 : static_cast<std::uint32_t>(image_base);
    const std::uint8_t* module_name = region.at(name - bias);
    const std::ptrdiff_t module_name_length = text_length(module_name);
    if (module_name_length < 0) return printer.failure();
    printer.module(DelayModule{descriptor, {reinterpret_cast<const char*>(module_name),
                                            static_cast<std::size_t>(module_name_length)}});
    const std::uint32_t names = load_field(descriptor, &IMAGE_DELAYLOAD_DESCRIPTOR::ImportNameTableRVA);
    const std::uint32_t table = names != 0 ? names : load_field(descriptor, &IMAGE_DELAYLOAD_DESCRIPTOR::ImportAddressTableRVA);
    for (const std::uint8_t* entry_at = region.at(table - bias);; entry_at = advance(entry_at, layout.thunk_size)) {
      ImportFunction f{};
      if (!read_thunk(layout, entry_at, f.entry)) return printer.failure();
      if (f.entry == 0) break;
      f.by_ordinal = (f.entry & layout.ordinal_flag) != 0;
      f.ordinal = static_cast<std::uint16_t>(f.entry & 0xFFFF);
      if (!f.by_ordinal) {
        // A name-table entry of a descriptor without the RVA attribute is the
        // whole virtual address of its hint/name record.
        const std::uint8_t* record =
            region.at(holds_rvas ? hint_name_rva(f.entry) : static_cast<std::uint32_t>(f.entry - image_base));
        const std::uint8_t* text = advance(record, sizeof(IMAGE_IMPORT_BY_NAME));
        if (!read_field(record, &IMAGE_IMPORT_BY_NAME::Hint, f.hint) || text_length(text, function_name_limit) < 0)
          return printer.failure();
        read_full_name(text, f);
      }
      printer.function(f);
    }
    printer.module_end();
  }
}

struct DelayImportJson {
  JsonWriter& json;
  bool in_module = false;

  void module(const DelayModule& m) {
    const std::uint8_t* d = m.descriptor;
    json.begin_object();
    json.file_text_member("module", m.module.bytes, m.module.length);
    json.member("Attributes", load_field(d, &IMAGE_DELAYLOAD_DESCRIPTOR::Attributes));
    json.member("DllNameRVA", load_field(d, &IMAGE_DELAYLOAD_DESCRIPTOR::DllNameRVA));
    json.member("ModuleHandleRVA", load_field(d, &IMAGE_DELAYLOAD_DESCRIPTOR::ModuleHandleRVA));
    json.member("ImportAddressTableRVA", load_field(d, &IMAGE_DELAYLOAD_DESCRIPTOR::ImportAddressTableRVA));
    json.member("ImportNameTableRVA", load_field(d, &IMAGE_DELAYLOAD_DESCRIPTOR::ImportNameTableRVA));
    json.member("BoundImportAddressTableRVA", load_field(d, &IMAGE_DELAYLOAD_DESCRIPTOR::BoundImportAddressTableRVA));
    json.member("UnloadInformationTableRVA", load_field(d, &IMAGE_DELAYLOAD_DESCRIPTOR::UnloadInformationTableRVA));
    json.member("TimeDateStamp", load_field(d, &IMAGE_DELAYLOAD_DESCRIPTOR::TimeDateStamp));
    json.key("functions").begin_array();
    in_module = true;
  }
  void function(const ImportFunction& f) {
    json.begin_object();
    json_function_name(json, f);
    json.end_object();
  }
  void module_end() {
    json.end_array().end_object();
    in_module = false;
  }
  void failure() {
    json_error_element(json, data_inaccessible);
    if (in_module) module_end();
  }
};

}  // namespace

void report_imports(const NtLayout& layout, const Region& region, const std::uint8_t* first_descriptor) {
  ImportText text;
  walk_imports(layout, region, first_descriptor, text);
}

void json_imports(JsonWriter& json, const NtLayout& layout, const Region& region, const std::uint8_t* first_descriptor) {
  json.key("modules").begin_array();
  ImportJson printer{json};
  walk_imports(layout, region, first_descriptor, printer);
  json.end_array();
}

void json_delay_imports(JsonWriter& json, const ImageHeaders& image, const Region& region, const std::uint8_t* first) {
  json.key("modules").begin_array();
  DelayImportJson printer{json};
  walk_delay_imports(image.layout, region, load_nt(image.nt, image.layout.ImageBase), first, printer);
  json.end_array();
}
