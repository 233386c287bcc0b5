// SPDX-License-Identifier: MIT
// The walks in the process, apart from any text: a recording printer keeps
// what each walk hands out (one line per record), so that what a damaged
// image changes in the reading is pinned by itself. The import, delay-load
// import, bound import and relocation walks, over crafted images held in
// memory as the current view.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bound_import_walk.h"
#include "image_builder.h"
#include "image_view.h"
#include "import_walk.h"
#include "relocation_walk.h"

namespace {

// The length is passed along with the pointer, so the text needs no zero byte after it. The cases
// where a name stops at the end of the view depend on this.
std::string text_of(const FileText& t) { return std::string(t.bytes, t.length); }

// The # flag puts 0x before nonzero values only, so zero is written as "0": the expected lines say
// "name table 0" and "block 0x3000 size 10: 0". The longest result, 0x and 16 digits with the
// closing zero, takes 19 of the 24 bytes.
std::string hex(std::uint64_t v) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%#llx", static_cast<unsigned long long>(v));
  return buffer;
}

// Each record as one line of text.
struct Recorder {
  // Lines stay in the order in which the walk makes its calls, so comparing the vector pins the
  // order of records as well as their content.
  std::vector<std::string> seen;

  // The module's own line goes in before functions() runs, so that its function lines, and a
  // failure inside it, land between that line and the closing one. Calling functions() first would
  // turn the order round.
  void module(const ImportModuleRecord& m, const NestedWalk& functions) {
    seen.push_back("module " + text_of(m.module) + " name table " + hex(m.OriginalFirstThunk) + " binding " +
                   std::to_string(static_cast<int>(m.binding)));
    const bool whole = functions();
    // A broken function table gives "failure" first, then "end after failure": the nested walk
    // reports the damage itself, and its false result reaches the printer as well.
    seen.push_back(whole ? "end" : "end after failure");
  }
  // An overload for delay-load modules with the same nesting. It writes both table addresses as
  // the record gives them, which shows whether a VA was turned into an RVA.
  void module(const DelayModuleRecord& m, const NestedWalk& functions) {
    seen.push_back("delay " + text_of(m.module) + " table " + hex(m.table_rva) + " iat " + hex(m.address_table_rva));
    const bool whole = functions();
    seen.push_back(whole ? "end" : "end after failure");
  }
  void function(const ImportFunctionRecord& f) {
    // The thunk is the entry's place in the address table, even when the names come from a
    // separate name table: index 2 with an address table at 0x1140 gives 0x1148 in PE32.
    std::string line = "  [" + std::to_string(f.index) + "] thunk " + hex(f.thunk_rva) + " ";
    if (f.by_ordinal) {
      line += "ordinal " + std::to_string(f.ordinal);
    } else {
      // A name that the view cut off gets a mark of its own, since its text alone would look like
      // a whole name.
      line += "hint " + std::to_string(f.hint) + " " + text_of(f.name) + (f.name_ends ? "" : " (unterminated)");
    }
    // An entry without a column adds nothing to its line. This holds for unbound modules and also
    // for bound ones when the options turn the reading of bindings off.
    switch (f.column) {
      case BoundColumn::none: break;
      case BoundColumn::forward: line += " forward"; break;
      case BoundColumn::address: line += " bound " + hex(f.bound_address); break;
      case BoundColumn::unreadable: line += " bound ?"; break;
    }
    seen.push_back(line);
  }
  void descriptor(const BoundDescriptorRecord& d, const NestedWalk& forwarders) {
    seen.push_back("bound " + text_of(d.module) + " " + std::to_string(d.TimeDateStamp) + " forwarders " +
                   std::to_string(d.NumberOfModuleForwarderRefs));
    // The result is dropped and no closing line is written, so damage among the forwarders shows
    // only as "failure" and in what the outer walk returns.
    forwarders();
  }
  void forwarder(const BoundForwarderRecord& f) {
    seen.push_back("  forwarder " + text_of(f.module) + " " + std::to_string(f.TimeDateStamp));
  }
  void block(const RelocationBlockRecord& r) {
    std::string line = "block " + hex(r.VirtualAddress) + " size " + std::to_string(r.SizeOfBlock) + ":";
    // The count leaves out a spare odd byte: a block of size 13 has 5 bytes after its 8-byte
    // header, which makes two entries of 2 bytes.
    for (std::uint32_t i = 0; i < r.entries.count; ++i) line += " " + hex(r.entries.at(i));
    seen.push_back(line);
  }
  void failure() { seen.push_back("failure"); }
};

// The image's bytes as the current view, for as long as it lives.
struct HeldView {
  // The view points into this object's own copy of the image. Later changes to the builder do not
  // reach it, and the vector must not grow while it is registered, since that could move the
  // bytes.
  explicit HeldView(const ImageBuilder& image) : bytes(image.bytes) {
    register_view(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  // The destructor's body runs before the members are destroyed, so the view is withdrawn while
  // its bytes still exist.
  ~HeldView() { register_view(nullptr, 0); }
  // ".idata": RVA 0x1000 at file offset 0x400, 0x400 bytes, to the end of the file.
  Region idata() const { return Region{bytes.data() + 0x400, ImportImage::idata_rva, 0x400}; }
  // Turns an RVA in ".idata" into a pointer: 0x13F0 is byte 0x7F0 of the file, which leaves 16
  // bytes before the view ends at RVA 0x1400.
  const std::uint8_t* at(std::uint32_t rva) const { return idata().at(rva); }
  std::vector<std::uint8_t> bytes;
};

const NtLayout& layout_of(Layout layout) { return layout == Layout::pe32 ? pe32_layout : pe32plus_layout; }

struct ImportCase {
  const char* what;
  Layout layout;
  ImportWalkOptions options;
  // A plain function pointer takes only lambdas that capture nothing, which is why the builders
  // spell out the 60-letter name again and do not use long_name.
  void (*build)(ImportImage&);
  bool whole;
  std::vector<std::string> seen;
};

TEST(ImportWalk, RecordsOfWholeAndDamagedTables) {
  const std::string long_name = std::string(60, 'L');
  const ImportCase cases[] = {
      {"by name and by ordinal, the names cut as the text shows them", Layout::pe32, {},
       [](ImportImage& image) {
         image.unbound_descriptor(0x1000, 0x1100, 0x1080, 0x1140).rva_text(0x1080, "KERNEL32.dll");
         image.thunks(0x1100, {0x1200, 0x80000007, 0x1220, 0});
         // The first case leaves whole_names off, so this name of 60 letters is expected back with
         // 50.
         image.hint_name(0x1200, 3, "GetProcAddress").hint_name(0x1220, 4, std::string(60, 'L'));
       },
       true,
       {"module KERNEL32.dll name table 0x1100 binding 0", "  [0] thunk 0x1140 hint 3 GetProcAddress",
        "  [1] thunk 0x1144 ordinal 7", "  [2] thunk 0x1148 hint 4 " + std::string(50, 'L'), "end"}},
      {"whole names, PE32+ entries with bit 63 for the ordinal", Layout::pe32plus, {.whole_names = true},
       [](ImportImage& image) {
         image.unbound_descriptor(0x1000, 0x1100, 0x1080, 0x1140).rva_text(0x1080, "KERNEL32.dll");
         // Entries are 8 bytes wide here, so the second one belongs to thunk 0x1148, where PE32
         // would give 0x1144.
         image.thunks(0x1100, {0x8000000000000009ull, 0x1220, 0});
         image.hint_name(0x1220, 4, std::string(60, 'L'));
       },
       true,
       {"module KERNEL32.dll name table 0x1100 binding 0", "  [0] thunk 0x1140 ordinal 9",
        "  [1] thunk 0x1148 hint 4 " + long_name, "end"}},
      {"a name table off the view", Layout::pe32, {},
       [](ImportImage& image) { image.unbound_descriptor(0x1000, 0x13FE, 0x1080, 0x1140).rva_text(0x1080, "A.dll"); },
       false, {"module A.dll name table 0x13fe binding 0", "failure", "end after failure"}},
      {"a name off the view, shorter than the text shows", Layout::pe32, {.whole_names = true},
       [](ImportImage& image) {
         image.unbound_descriptor(0x1000, 0x1100, 0x1080, 0x1140).rva_text(0x1080, "A.dll");
         image.thunks(0x1100, {0x13F0, 0});
         // The hint takes 2 bytes and the 14 letters fill the view up to 0x1400 without a zero
         // byte. Fewer than 50 readable letters count as a failure, even when whole names are
         // asked for.
         image.rva16(0x13F0, 1).rva_put(0x13F2, std::vector<std::uint8_t>(14, 'n'));
       },
       false, {"module A.dll name table 0x1100 binding 0", "failure", "end after failure"}},
      {"a name that the view ends after the text's 50 bytes", Layout::pe32, {.whole_names = true},
       [](ImportImage& image) {
         image.unbound_descriptor(0x1000, 0x1100, 0x1080, 0x1140).rva_text(0x1080, "A.dll");
         image.thunks(0x1100, {0x13C0, 0});
         // From 0x13C2, 62 letters reach exactly to 0x1400. That is at least 50, so the walk hands
         // the name out as unterminated and still returns true.
         image.rva16(0x13C0, 1).rva_put(0x13C2, std::vector<std::uint8_t>(62, 'n'));
       },
       true,
       {"module A.dll name table 0x1100 binding 0", "  [0] thunk 0x1140 hint 1 " + std::string(62, 'n') + " (unterminated)",
        "end"}},
      {"a descriptor table without its terminator", Layout::pe32, {},
       [](ImportImage& image) {
         image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x13D8, 0x28);
         // Two descriptors of 20 bytes, at 0x13D8 and 0x13EC, end exactly at 0x1400. Both modules
         // are handed out before the read of a third one fails.
         image.unbound_descriptor(0x13D8, 0, 0x1080, 0x1140).unbound_descriptor(0x13EC, 0, 0x1080, 0x1140);
         image.rva_text(0x1080, "A.dll");
       },
       false,
       {"module A.dll name table 0 binding 0", "end", "module A.dll name table 0 binding 0", "end", "failure"}},
      {"old-style binding: the forwarder chain and the bound addresses, then an address table off the view",
       Layout::pe32, {},
       [](ImportImage& image) {
         image.descriptor(0, 0x1100, 12345, 1, 0x1080, 0x13F8).rva_text(0x1080, "A.dll");
         image.thunks(0x1100, {0x80000001, 0x80000002, 0x80000003, 0});
         // Only two address entries fit before 0x1400. The forwarder chain starts at index 1,
         // whose 0xFFFFFFFF ends it, so index 2 is an ordinary bound entry with an unreadable
         // address: it is handed out with "?" before the failure.
         image.thunks(0x13F8, {0x7FF00010, 0xFFFFFFFF});
       },
       false,
       {"module A.dll name table 0x1100 binding 1", "  [0] thunk 0x13f8 ordinal 1 bound 0x7ff00010",
        "  [1] thunk 0x13fc ordinal 2 forward", "  [2] thunk 0x1400 ordinal 3 bound ?", "failure",
        "end after failure"}},
      {"bindings not read: the same table is whole", Layout::pe32, {.read_bindings = false},
       [](ImportImage& image) {
         // This is the descriptor of the case before. Thunk 0x1400 is still reported although it
         // lies off the view, because the place is worked out and not read.
         image.descriptor(0, 0x1100, 12345, 1, 0x1080, 0x13F8).rva_text(0x1080, "A.dll");
         image.thunks(0x1100, {0x80000001, 0x80000002, 0x80000003, 0});
       },
       true,
       {"module A.dll name table 0x1100 binding 1", "  [0] thunk 0x13f8 ordinal 1", "  [1] thunk 0x13fc ordinal 2",
        "  [2] thunk 0x1400 ordinal 3", "end"}},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.what);
    ImportImage image(c.layout);
    c.build(image);
    // The view copies the bytes, so it has to be made after build has finished the image.
    const HeldView view(image);
    // The import directory's VirtualAddress (the second data directory).
    const std::uint32_t directory = image.bytes[image.nt + image.directories_at() + 8] |
                                    (image.bytes[image.nt + image.directories_at() + 9] << 8);
    Recorder recorder;
    // The start is put together from the low two bytes of the directory's address, which is enough
    // for the RVAs below 0x1400 used here.
    EXPECT_EQ(walk_imports(layout_of(c.layout), view.idata(), view.at(directory), c.options, recorder), c.whole);
    EXPECT_EQ(recorder.seen, c.seen);
  }
}

TEST(DelayImportWalk, RvaAndOldFormsAndAnUnendedTable) {
  for (const Layout layout : {Layout::pe32, Layout::pe32plus}) {
    SCOPED_TRACE(layout == Layout::pe32 ? "PE32" : "PE32+");
    const std::uint64_t base = layout == Layout::pe32 ? 0x10000000u : 0x180000000ull;
    // Descriptor fields hold 32 bits, so a PE32+ table address keeps only its low half:
    // 0x180001280 is stored as 0x80001280.
    const std::uint32_t va = static_cast<std::uint32_t>(base);
    ImportImage image(layout);
    // The RVA form; then the old form, its name an RVA and its tables VAs
    // (mixed), its name-table entry a whole VA; then the terminator.
    image.rva_put(0x1100, le32({1, 0x1300, 0x1200, 0x1240, 0x1260, 0, 0, 0}));
    // Less the base's low half, 0x1280 + va gives 0x1280, below the image size of 0x2000, and so
    // counts as a VA. The name's 0x1310 would wrap round to a huge number and stays an RVA.
    image.rva_put(0x1120, le32({0, 0x1310, 0x1204 + va, 0x1280 + va, 0x12C0 + va, 0, 0, 0}));
    image.rva_text(0x1300, "NEW.dll").rva_text(0x1310, "OLD.dll");
    image.thunks(0x1260, {0x12A0, 0});
    image.hint_name(0x12A0, 7, "New");
    // Unlike the descriptor's fields, a name-table entry is as wide as the layout's pointers, so
    // it holds the full base.
    image.thunks(0x12C0, {0x1380 + base, 0});
    image.hint_name(0x1380, 1, "Old");
    // A descriptor whose name runs to the end of the view.
    image.rva_put(0x13E0, le32({1, 0x13F8, 0, 0, 0, 0, 0, 0})).rva_put(0x13F8, std::vector<std::uint8_t>(8, 'x'));
    const HeldView view(image);
    Recorder recorder;
    EXPECT_TRUE(walk_delay_imports(layout_of(layout), view.idata(), DelayImageExtent{base, 0x2000}, view.at(0x1100),
                                   ImportWalkOptions{.whole_names = true}, recorder));
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"delay NEW.dll table 0x1260 iat 0x1240",
                                                       "  [0] thunk 0x1240 hint 7 New", "end",
                                                       "delay OLD.dll table 0x12c0 iat 0x1280",
                                                       "  [0] thunk 0x1280 hint 1 Old", "end"}));
    // Below SizeOfImage alone an address is a VA: with an image of 0x1000
    // bytes the old descriptor's tables are RVAs, which lie nowhere.
    Recorder small;
    EXPECT_FALSE(walk_delay_imports(layout_of(layout), view.idata(), DelayImageExtent{base, 0x1000}, view.at(0x1120),
                                    ImportWalkOptions{}, small));
    // The tables are reported with the numbers the descriptor holds, since no base was taken off.
    // The name, a plain RVA, is still found.
    EXPECT_EQ(small.seen, (std::vector<std::string>{"delay OLD.dll table " + hex(0x12C0 + va) + " iat " +
                                                        hex(0x1280 + va),
                                                    "failure", "end after failure"}));
    // A descriptor whose name runs off the view, and a table that the view
    // ends before its terminator.
    for (const std::uint32_t start : {0x13E0u, 0x13F0u}) {
      // From 0x13E0 the descriptor is whole but its name has 8 letters and no zero byte. From
      // 0x13F0 only 16 of a descriptor's 32 bytes are left. Neither gets as far as a module
      // record.
      Recorder cut;
      EXPECT_FALSE(walk_delay_imports(layout_of(layout), view.idata(), DelayImageExtent{base, 0x2000}, view.at(start),
                                      ImportWalkOptions{}, cut));
      EXPECT_EQ(cut.seen, std::vector<std::string>{"failure"});
    }
  }
}

TEST(BoundImportWalk, DescriptorsForwardersAndTheirDamage) {
  struct Case {
    const char* what;
    std::uint32_t at;                     // the directory's RVA
    std::vector<std::uint8_t> directory;  // names are found from its start
    bool whole;
    std::vector<std::string> seen;
  };
  // TimeDateStamp, OffsetModuleName, NumberOfModuleForwarderRefs (or Reserved).
  auto record = [](std::uint32_t stamp, std::uint16_t offset, std::uint16_t count) {
    // A record takes 8 bytes: the stamp in four, then two fields of two bytes each. The same shape
    // serves descriptors, forwarders and the zero record that ends the directory.
    std::vector<std::uint8_t> r = le32({stamp});
    const std::vector<std::uint8_t> rest = le16({offset, count});
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
  };
  auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Name offsets count from the directory's start: 0x200 from 0x1000 finds "A.dll" at 0x1200. In
  // the last case offset 0 points at the record itself, whose stamp 100 reads as the letter "d",
  // and its 8 bytes end the view.
  const Case cases[] = {
      {"a descriptor with a forwarder, then one without", 0x1000,
       join({record(100, 0x200, 1), record(200, 0x210, 0), record(300, 0x210, 0), record(0, 0, 0)}), true,
       {"bound A.dll 100 forwarders 1", "  forwarder B.dll 200", "bound B.dll 300 forwarders 0"}},
      // The name at 0x13F8 runs to the end of the view.
      {"a name off the view", 0x1000, join({record(100, 0x3F8, 0)}), false, {"failure"}},
      // The descriptor's stamp is its own name, "A"; the three zero records
      // after it are forwarders named the same, the fourth is off the view.
      {"forwarders counted past the end of the view", 0x13E0, join({record('A', 0, 5)}), false,
       {"bound A 65 forwarders 5", "  forwarder A 0", "  forwarder A 0", "  forwarder A 0", "failure"}},
      {"a directory without its ending descriptor", 0x13F8, join({record(100, 0, 0)}), false,
       {"bound d 100 forwarders 0", "failure"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportImage image;
    image.rva_text(0x1200, "A.dll").rva_text(0x1210, "B.dll");
    // Fills the last 8 bytes so that the name at offset 0x3F8 meets no zero byte. The directory at
    // 0x13E0 must not get this filling, as its third forwarder is read from those bytes and has to
    // be zero.
    if (c.at == 0x1000) image.rva_put(0x13F8, std::vector<std::uint8_t>(8, 'x'));
    image.rva_put(c.at, c.directory);
    const HeldView view(image);
    Recorder recorder;
    EXPECT_EQ(walk_bound_imports(view.at(c.at), recorder), c.whole);
    EXPECT_EQ(recorder.seen, c.seen);
  }
}

TEST(RelocationWalk, BlocksAndTheirDamage) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> table;  // at RVA 0x1000
    // The view ends at 0x1400, so the start decides how much can be read: 16 bytes from 0x13F0,
    // and from 0x13F8 just one block header.
    std::uint32_t at;                 // where the walk starts
    bool whole;
    std::vector<std::string> seen;
  };
  auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // The first block's 13 bytes hold two entries that end at 0x100C, and the second block starts
  // there, not at 0x100D. A size of 8 is a valid block without entries, while 7 cannot cover the
  // header. A size of 0x100 from 0x13F0 would reach 0x14F0, so that block is not handed out at
  // all.
  const Case cases[] = {
      // The next block follows the last whole entry, inside the odd size.
      {"two blocks, the first of odd size, then the end",
       join({le32({0x2000, 13}), le16({0x3004, 0xA008}), le32({0x3000, 10}),
             le16({0x0000}), le32({0, 0})}),
       0x1000, true, {"block 0x2000 size 13: 0x3004 0xa008", "block 0x3000 size 10: 0"}},
      {"a block shorter than its header", join({le32({0x2000, 7})}), 0x1000, false, {"failure"}},
      {"a block whose entries run off the view", join({le32({0x2000, 0x100})}), 0x13F0, false, {"failure"}},
      {"a table without its ending block", join({le32({0x2000, 8})}), 0x13F8, false, {"block 0x2000 size 8:", "failure"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportImage image;
    image.rva_put(c.at, c.table);
    const HeldView view(image);
    Recorder recorder;
    // The result and the records are checked apart: a damaged table must return false and still
    // hand out the blocks that came before the damage.
    EXPECT_EQ(walk_relocations(view.at(c.at), recorder), c.whole);
    EXPECT_EQ(recorder.seen, c.seen);
  }
}

}  // namespace
