// SPDX-License-Identifier: MIT
// The analyst's fields as members of a file's JSON object, after
// "version_info": each member absent when the image has no such structure,
// an "error" member (or an {"error": ...} element ending a list) where the
// structure could not be read. Addresses that are 64 bits wide in PE32+ are
// "0x..." texts in both layouts.
#include "analysis_json.h"

#include <string_view>

#include "analysis_format.h"
#include "json_report.h"

namespace {

// Writes the records of one image as members of a JSON object that the caller has already opened.
// json_analysis is the way in: it leaves a file that is no PE image untouched and otherwise hands
// each record that is present to its own function, in a fixed order. Apart from the import hash,
// each of those functions writes a key and then opens an object scope, and the lifetime of the
// scope objects decides where brackets close. Inner blocks, declaration order and early returns
// therefore shape the nesting. The writer is the only state that passes from one call to the next.
void hex_member(JsonWriter& json, std::string_view name, std::uint64_t value) {
  json.member_text(name, hex_text(value));
}

// An empty optional becomes null and not a missing member, so that a reader can tell "does not
// apply" from false.
void optional_bool(JsonWriter& json, std::string_view name, const std::optional<bool>& value) {
  if (value) {
    json.key(name).boolean(*value);
  } else {
    json.key(name).null();
  }
}

// Writes the array for a key that the caller has just written. Bits without a row in the table
// give no name, so callers also write the raw number. With cor20_flag_names, flags of 0x9 give
// COMIMAGE_FLAGS_ILONLY and COMIMAGE_FLAGS_STRONGNAMESIGNED.
template <std::size_t N>
void flag_names(JsonWriter& json, const AnalysisFlagName (&table)[N], std::uint32_t flags) {
  JsonArrayScope names(json);
  for (const AnalysisFlagName& row : table) {
    if (flags & row.bit) json.text(row.name);
  }
}

// Passes the length along, so a zero byte inside the text does not cut it short here.
void text_member(JsonWriter& json, std::string_view name, std::string_view text) {
  json.file_text_member(name, text.data(), text.size());
}

// A record without a hash gives null; a missing record leaves the member out altogether, as
// json_analysis then makes no call.
void json_imphash(JsonWriter& json, const ImphashRecord& r) {
  if (r.hash) {
    json.member_text("imphash", *r.hash);
  } else {
    json.key("imphash").null();
  }
}

void json_rich_header(JsonWriter& json, const RichHeaderRecord& r) {
  json.key("rich_header");
  JsonObjectScope object(json);
  // The length stops at rich_offset and does not count what is stored there: offset 0x80 with
  // rich_offset 0xC8 gives 72.
  json.member("offset", r.offset).member("length", r.rich_offset - r.offset);
  json.member_text("key", hex_text(r.key));
  {
    json.key("entries");
    // The surrounding block ends this scope and closes the array; without it the members below
    // would land inside the list.
    JsonArrayScope entries(json);
    for (const RichEntry& e : r.entries) {
      JsonObjectScope entry(json);
      json.member("product_id", e.product_id).member("build", e.build).member("count", e.count);
    }
  }
  if (r.stray_bytes != 0) json.member("stray_bytes", r.stray_bytes);
  json.key("checksum_valid").boolean(r.checksum_valid);
  json.member_text("computed_checksum", hex_text(r.computed_checksum));
  json.key("padding_valid").boolean(r.padding_valid);
  json.member_text("richhash", r.richhash);
}

void json_codeview(JsonWriter& json, const CodeViewRecord& cv) {
  json.key("codeview");
  JsonObjectScope object(json);
  // Each signature is its four characters read as a little-endian number: the bytes 52 53 44 53,
  // "RSDS", give 0x53445352.
  switch (cv.signature) {
    case 0x53445352:
      json.member_text("signature", "RSDS");
      json.member_text("guid", guid_text(cv.guid)).member("age", cv.age);
      // The age is appended to the GUID's digits in hexadecimal without padding, so an age of 10
      // adds a single "A".
      json.member_text("symbol_key", symbol_key_text(cv.guid, cv.age));
      break;
    case 0x3031424E:
      json.member_text("signature", "NB10");
      // This form identifies the PDB by a time stamp and an age, so it has neither guid nor
      // symbol_key.
      json.member("offset", cv.nb10_offset).member("time_stamp", cv.nb10_signature).member("age", cv.age);
      break;
    // Whatever is not one of the two signatures above is written as MTOC. The guid bytes are then
    // taken in plain order: 01 02 03 04 starts the text with 01020304, where guid_text would give
    // 04030201.
    default:
      json.member_text("signature", "MTOC");
      json.member_text("uuid", uuid_text(cv.guid));
      break;
  }
  text_member(json, "pdb_path", cv.path);
}

void json_debug(JsonWriter& json, const DebugRecord& r) {
  json.key("debug");
  JsonObjectScope object(json);
  json.member("Size", r.size).member("remainder", r.remainder);
  json.key("timestamp_is_hash").boolean(r.repro);
  json.key("entries");
  // Declared after the object's scope, this one is destroyed first, so the array closes before the
  // object. Further members of "debug" must be written above this line.
  JsonArrayScope entries(json);
  for (const DebugEntryRecord& e : r.entries) {
    JsonObjectScope entry(json);
    json.member("Characteristics", e.Characteristics).member("TimeDateStamp", e.TimeDateStamp);
    json.member("MajorVersion", e.MajorVersion).member("MinorVersion", e.MinorVersion);
    json.member("Type", e.Type).member_text_or_null("type_name", debug_type_name(e.Type));
    json.member("SizeOfData", e.SizeOfData).member("AddressOfRawData", e.AddressOfRawData);
    json.member("PointerToRawData", e.PointerToRawData);
    // Without a source there is no data_offset or data_size. With one, data_size is what was
    // available, which is kept apart from the SizeOfData that the entry states.
    if (e.source == DebugDataSource::none) {
      json.key("data_source").null();
    } else {
      json.member_text("data_source", e.source == DebugDataSource::address ? "AddressOfRawData" : "PointerToRawData");
      json.member("data_offset", e.data_offset).member("data_size", e.data_available);
    }
    json.key("pointers_disagree").boolean(e.pointers_disagree);
    if (e.codeview) json_codeview(json, *e.codeview);
    if (e.ex_dll_characteristics) {
      json.member("ex_dll_characteristics", *e.ex_dll_characteristics);
      json.key("ex_dll_characteristics_names");
      flag_names(json, ex_dll_characteristic_names, *e.ex_dll_characteristics);
    }
  }
  // Still inside the array, so the entries read before the failure stay in front of the error. The
  // test is for presence and not for value: a failure at entry 0 counts too.
  if (r.unreadable_entry) json_error_element(json, analysis_unreadable_text);
}

// Indexed by the numeric value of TlsCallbacksEnd, so the names must keep the order of its
// enumerators, and a new enumerator needs a name here.
constexpr const char* tls_end_names[] = {"none", "zero_entry", "end_of_data", "not_in_image"};

// Takes all the records besides the walk because a callback refers to its section by an index into
// a.sections.
void json_tls(JsonWriter& json, const AnalysisRecords& a, const TlsWalk& walk) {
  json.key("tls");
  JsonObjectScope object(json);
  if (!walk.record) {
    json.member_text("error", analysis_unreadable_text);
    return;
  }
  const TlsRecord& r = *walk.record;
  hex_member(json, "StartAddressOfRawData", r.StartAddressOfRawData);
  hex_member(json, "EndAddressOfRawData", r.EndAddressOfRawData);
  hex_member(json, "AddressOfIndex", r.AddressOfIndex);
  hex_member(json, "AddressOfCallBacks", r.AddressOfCallBacks);
  json.member("SizeOfZeroFill", r.SizeOfZeroFill).member("Characteristics", r.Characteristics);
  json.key("callbacks");
  {
    JsonArrayScope callbacks(json);
    for (const TlsCallback& c : r.callbacks) {
      JsonObjectScope callback(json);
      hex_member(json, "va", c.va);
      // Tests for presence, so an RVA of 0 is written as a number and null means that the address
      // has no RVA.
      if (c.rva) {
        json.member("rva", *c.rva);
      } else {
        json.key("rva").null();
      }
      // A negative index means that no section was found; section_name and executable are then
      // left out.
      if (c.section >= 0) {
        json.member("section", static_cast<std::uint32_t>(c.section));
        const char* name = a.sections[c.section].name;
        // A name that fills all eight bytes has no terminating zero, so the bound is tested before
        // the byte is read. ".text" gives a length of 5.
        std::size_t n = 0;
        while (n < 8 && name[n] != 0) ++n;
        json.file_text_member("section_name", name, n);
        json.key("executable").boolean(c.executable);
      } else {
        json.key("section").null();
      }
    }
  }
  json.member_text("callbacks_end", tls_end_names[static_cast<int>(r.end)]);
}

void json_load_config(JsonWriter& json, const LoadConfigWalk& walk) {
  json.key("load_config");
  JsonObjectScope object(json);
  if (!walk.record) {
    json.member_text("error", analysis_unreadable_text);
    return;
  }
  const LoadConfigRecord& r = *walk.record;
  json.member("directory_size", r.directory_size);
  if (r.readable) json.member("readable", *r.readable);
  for (const LoadConfigValue& v : r.fields) {
    // The width tested is the one in PE32+, not that of the image at hand, so a field keeps the
    // same JSON type in both layouts.
    if (v.field->width64 == 8) {
      hex_member(json, v.field->name, v.value);
    } else {
      json.member(v.field->name, v.value);
    }
    // The string_view makes this a comparison of characters; comparing the two pointers would not
    // be reliable.
    if (std::string_view(v.field->name) == "GuardFlags") {
      json.key("guard_flags_names");
      {
        JsonArrayScope names(json);
        for (std::size_t i = 0; i < guard_flag_name_count; ++i) {
          if (v.value & guard_flag_names[i].bit) json.text(guard_flag_names[i].name);
        }
      }
      // The top four bits hold a number and not flags: 0x10000500 gives 1.
      json.member("guard_cf_function_table_stride", v.value >> 28);
    }
  }
}

// Every key is written whatever its value, so the object has the same members for each image.
void json_mitigations(JsonWriter& json, const Mitigations& m) {
  json.key("mitigations");
  JsonObjectScope object(json);
  optional_bool(json, "dynamic_base", m.dynamic_base);
  optional_bool(json, "aslr", m.aslr);
  optional_bool(json, "dynamic_base_without_relocations", m.dynamic_base_without_relocations);
  optional_bool(json, "high_entropy_va", m.high_entropy_va);
  optional_bool(json, "nx", m.nx);
  optional_bool(json, "cfg", m.cfg);
  optional_bool(json, "safeseh", m.safeseh);
  optional_bool(json, "gs", m.gs);
  optional_bool(json, "cet_compat", m.cet_compat);
  optional_bool(json, "force_integrity", m.force_integrity);
  optional_bool(json, "no_seh", m.no_seh);
  optional_bool(json, "appcontainer", m.appcontainer);
  optional_bool(json, "authenticode_present", m.authenticode_present);
}

void json_exceptions(JsonWriter& json, const ExceptionsRecord& r) {
  json.key("exceptions");
  JsonObjectScope object(json);
  json.member("Size", r.size);
  // Without an entry size the table cannot be divided into entries, so count, remainder and
  // readable are left out.
  if (!r.entry_size) {
    json.key("entry_size").null();
    return;
  }
  json.member("entry_size", *r.entry_size).member("count", r.count).member("remainder", r.remainder);
  json.member("readable", r.readable);
}

// A directory of zeros is written as zeros and not skipped.
void clr_directory(JsonWriter& json, std::string_view name, const ClrDirectory& d) {
  json.key(name);
  JsonObjectScope object(json);
  json.member("VirtualAddress", d.VirtualAddress).member("Size", d.Size);
}

void json_clr(JsonWriter& json, const ClrWalk& walk) {
  json.key("clr");
  JsonObjectScope object(json);
  if (!walk.record) {
    json.member_text("error", analysis_unreadable_text);
    return;
  }
  const ClrRecord& r = *walk.record;
  json.member("cb", r.cb).member("MajorRuntimeVersion", r.MajorRuntimeVersion);
  json.member("MinorRuntimeVersion", r.MinorRuntimeVersion);
  clr_directory(json, "MetaData", r.MetaData);
  json.member("Flags", r.Flags);
  json.key("flags_names");
  flag_names(json, cor20_flag_names, r.Flags);
  // One stored field has two meanings, and bit 0x10 of Flags picks the name: Flags of 0x11 give
  // EntryPointRVA, Flags of 0x1 give EntryPointToken.
  json.member(r.Flags & cor20_native_entrypoint ? "EntryPointRVA" : "EntryPointToken", r.EntryPointToken);
  clr_directory(json, "Resources", r.Resources);
  clr_directory(json, "StrongNameSignature", r.StrongNameSignature);
  clr_directory(json, "CodeManagerTable", r.CodeManagerTable);
  clr_directory(json, "VTableFixups", r.VTableFixups);
  clr_directory(json, "ExportAddressTableJumps", r.ExportAddressTableJumps);
  clr_directory(json, "ManagedNativeHeader", r.ManagedNativeHeader);
  // No metadata address means no metadata_root at all, whereas an address whose root could not be
  // read gives the error below.
  if (r.MetaData.VirtualAddress == 0) return;
  json.key("metadata_root");
  JsonObjectScope metadata(json);
  if (!r.metadata) {
    json.member_text("error", analysis_unreadable_text);
    return;
  }
  const ClrMetadata& md = *r.metadata;
  // A wrong signature is only reported; the members after it are still written.
  json.member("Signature", md.Signature).key("signature_valid").boolean(md.Signature == 0x424A5342);
  json.member("MajorVersion", md.MajorVersion).member("MinorVersion", md.MinorVersion);
  json.member("Length", md.Length);
  text_member(json, "version", md.version);
  // A stored zero is written; only an absent value leaves the member out.
  if (md.Flags) json.member("Flags", *md.Flags);
  if (md.Streams) {
    json.member("Streams", *md.Streams);
    json.key("stream_headers");
    JsonArrayScope streams(json);
    for (const ClrStream& s : md.streams) {
      JsonObjectScope stream(json);
      text_member(json, "name", s.name);
      json.member("Offset", s.Offset).member("Size", s.Size);
    }
    // Must stay within this block, where the array is still open, so that the error ends the list
    // of streams.
    if (md.streams_cut) json_error_element(json, analysis_unreadable_text);
  }
  // The array has closed by now, so these two are members of metadata_root again.
  if (md.module_name) text_member(json, "module_name", *md.module_name);
  if (md.mvid) json.member_text("mvid", guid_text(md.mvid->data()));
}

}  // namespace

// The caller must have the file's object open, since each function called here begins with a key.
// The order of the calls is the order of the members.
void json_analysis(JsonWriter& json, const AnalysisRecords& a) {
  if (!a.is_pe) return;
  if (a.imphash) json_imphash(json, *a.imphash);
  if (a.rich_header) json_rich_header(json, *a.rich_header);
  if (a.debug) json_debug(json, *a.debug);
  if (a.tls) json_tls(json, a, *a.tls);
  if (a.load_config) json_load_config(json, *a.load_config);
  if (a.mitigations) json_mitigations(json, *a.mitigations);
  if (a.exceptions) json_exceptions(json, *a.exceptions);
  if (a.clr) json_clr(json, *a.clr);
}
