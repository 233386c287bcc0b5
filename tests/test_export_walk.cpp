// SPDX-License-Identifier: MIT
// The export walk in the process: the records it hands out on damaged
// tables, with the name index and without the memory for it, and the
// lookups by ordinal and by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "export_walk.h"
#include "image_builder.h"
#include "output.h"
#include "reports.h"
#include "run_program.h"

// This test program's allocations fail above a size while a test says so,
// as they do when the address space runs out.
namespace {
std::size_t allocation_limit = SIZE_MAX;
}  // namespace

void* operator new(std::size_t n) {
  if (n <= allocation_limit) {
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return n <= allocation_limit ? std::malloc(n != 0 ? n : 1) : nullptr;
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct AllocationLimit {
  explicit AllocationLimit(std::size_t limit) { allocation_limit = limit; }
  ~AllocationLimit() { allocation_limit = SIZE_MAX; }
};

// The records as one line each.
struct Recorder final : ExportVisitor {
  std::string log;
  void directory(const ExportDirectoryRecord& d) override {
    log += "directory " + std::string(d.module) + " base " + std::to_string(d.Base) +
           (d.name_column ? " names\n" : "\n");
  }
  void slot(const ExportSlotRecord& r) override {
    log += "slot " + std::to_string(r.slot) + " ordinal " + std::to_string(r.ordinal) + "\n";
  }
  void name_next() override { log += "  next\n"; }
  void name(const ExportNameRecord& r) override {
    log += "  name " + std::to_string(r.index) + " " + std::string(r.text) + "\n";
  }
  void names_end() override { log += "  end\n"; }
  void target(const ExportTargetRecord& r) override {
    char address[16];
    std::snprintf(address, sizeof address, "%x", r.address);
    log += std::string("  ") + (r.forwarder ? "forwarder " + std::string(r.forwarder_text) : "address") + " " +
           address + (r.in_export_directory ? " in extent\n" : "\n");
  }
  void unused(std::uint32_t count) override { log += "unused " + std::to_string(count) + "\n"; }
  void failure() override { log += "failure\n"; }
  void out_of_memory() override { log += "out of memory\n"; }
};

// ".edata" maps RVA 0x3000 to file offsets 0x400 to 0x400 + size; the
// directory lies at its start with an extent of 0x100 bytes.
constexpr std::uint32_t edata = 0x3000;
constexpr ExportExtent extent{edata, 0x100};

struct Image {
  ImageBuilder builder;
  explicit Image(std::uint32_t size = 0x400) {
    builder.section(".edata", edata, size, 0x400, 0x40000040);
    builder.rva_text(edata + 0x28, "walk.dll");
  }
  Image& fields(std::uint32_t base, std::uint32_t functions, std::uint32_t names, std::uint32_t functions_rva,
                std::uint32_t names_rva, std::uint32_t ordinals_rva) {
    builder.rva_put(edata + 12, le32({edata + 0x28, base, functions, names, functions_rva, names_rva, ordinals_rva}));
    return *this;
  }
  Region region() const { return Region{builder.bytes.data() + 0x400, edata, static_cast<std::uint32_t>(builder.bytes.size() - 0x400)}; }
  const std::uint8_t* directory() const { return builder.bytes.data() + 0x400; }
  // The records, with allocations above `limit` bytes failing during the walk.
  std::string walk(std::size_t limit = SIZE_MAX) {
    register_view(builder.bytes.data(), static_cast<std::uint32_t>(builder.bytes.size()));
    Recorder recorder;
    recorder.log.reserve(1 << 21);
    {
      const AllocationLimit short_of_memory(limit);
      walk_exports(region(), directory(), extent, recorder);
    }
    register_view(nullptr, 0);
    return recorder.log;
  }
};

// Slots 0x1010 (named "One"), a forwarder inside the extent (named "Two"
// and "Zwei"), an empty slot, a forwarder outside the extent but inside the
// section (nameless).
Image small_image() {
  Image image;
  image.fields(5, 4, 3, 0x3040, 0x3060, 0x3070);
  image.builder.rva_put(0x3040, le32({0x1010, 0x30A0, 0, 0x3200}));
  image.builder.rva_put(0x3060, le32({0x3080, 0x3088, 0x3090}));
  image.builder.rva_text(0x3080, "One").rva_text(0x3088, "Two").rva_text(0x3090, "Zwei");
  image.builder.rva_put(0x3070, le16({0, 1, 1}));
  image.builder.rva_text(0x30A0, "NTDLL.Two").rva_text(0x3200, "NTDLL.Far");
  return image;
}

const char* const small_records =
    "directory walk.dll base 5 names\n"
    "slot 0 ordinal 5\n  next\n  name 0 One\n  end\n  address 1010\n"
    "slot 1 ordinal 6\n  next\n  name 1 Two\n  next\n  name 2 Zwei\n  end\n  forwarder NTDLL.Two 30a0 in extent\n"
    "slot 3 ordinal 8\n  end\n  forwarder NTDLL.Far 3200\n"
    "unused 1\n";

TEST(ExportWalk, RecordsOfSlotsNamesAndTargets) {
  Image image = small_image();
  EXPECT_EQ(image.walk(), small_records);
}

// Where a read leaves the view, the walk hands out what it read before and
// ends with failure().
TEST(ExportWalk, DamagedTablesEndWithAFailureRecord) {
  struct Case {
    const char* what;
    void (*damage)(Image&);
    std::string expected;
  };
  const Case cases[] = {
      {"the directory's last field is past the end", [](Image& i) { i.builder.resize(0x400 + 0x24); },
       "failure\n"},
      {"the module name has no zero before the end",
       [](Image& i) {
         i.fields(5, 4, 3, 0x3040, 0x3060, 0x3070);
         i.builder.rva_put(edata + 12, le32({0x33FC}));
         i.builder.rva_put(0x33FC, {'a', 'b', 'c', 'd'});
       },
       "failure\n"},
      {"the address table runs off the view",
       [](Image& i) {
         i.builder.rva_put(edata + 28, le32({0x33F8}));
         i.builder.rva_put(0x33F8, le32({0x1010, 0x30A0}));
       },
       "directory walk.dll base 5 names\n"
       "slot 0 ordinal 5\n  next\n  name 0 One\n  end\n  address 1010\n"
       "slot 1 ordinal 6\n  next\n  name 1 Two\n  next\n  name 2 Zwei\n  end\n  forwarder NTDLL.Two 30a0 in extent\n"
       "failure\n"},
      {"a name pointer leaves the view",
       [](Image& i) { i.builder.rva32(0x3064, 0x7FFFFFF0); },
       "directory walk.dll base 5 names\n"
       "slot 0 ordinal 5\n  next\n  name 0 One\n  end\n  address 1010\n"
       "slot 1 ordinal 6\n  next\nfailure\n"},
      // The ordinal table's end lies past the view: the names it holds are
      // handed out for the first used slot, then the walk fails.
      {"the ordinal table is cut by the end of the view",
       [](Image& i) {
         i.builder.rva_put(edata + 36, le32({0x33FE}));
         i.builder.rva16(0x33FE, 0);
       },
       "directory walk.dll base 5 names\n"
       "slot 0 ordinal 5\n  next\n  name 0 One\nfailure\n"},
      {"a forwarder text without its zero",
       [](Image& i) {
         i.builder.rva32(0x3044, 0x33FC);
         i.builder.rva_put(0x33FC, {'N', '.', 'x', 'y'});
       },
       "directory walk.dll base 5 names\n"
       "slot 0 ordinal 5\n  next\n  name 0 One\n  end\n  address 1010\n"
       "slot 1 ordinal 6\n  next\n  name 1 Two\n  next\n  name 2 Zwei\n  end\nfailure\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = small_image();
    c.damage(image);
    EXPECT_EQ(image.walk(), c.expected);
  }
}

// Many names in shuffled order over many slots, and one slot with more names
// than the leanest index holds at once.
Image crowded_image() {
  constexpr std::uint32_t slots = 3000, spread = 20000, crowd = 5000;
  constexpr std::uint32_t names = spread + crowd;
  constexpr std::uint32_t functions = 0x4000, pointers = functions + 4 * slots, ordinals = pointers + 4 * names;
  constexpr std::uint32_t texts = ordinals + 2 * names;
  Image image(texts + 8 * names);
  image.fields(1, slots, names, edata + functions, edata + pointers, edata + ordinals);
  std::vector<std::uint16_t> slot_of(names);
  std::mt19937 random(7);
  for (std::uint32_t n = 0; n < spread; ++n) slot_of[n] = static_cast<std::uint16_t>(random() % slots);
  for (std::uint32_t n = spread; n < names; ++n) slot_of[n] = 17;
  std::shuffle(slot_of.begin(), slot_of.end(), random);
  for (std::uint32_t s = 0; s < slots; ++s) image.builder.rva32(edata + functions + 4 * s, s % 5 == 4 ? 0 : 0x1000 + s);
  for (std::uint32_t n = 0; n < names; ++n) {
    image.builder.rva32(edata + pointers + 4 * n, edata + texts + 8 * n);
    image.builder.rva16(edata + ordinals + 2 * n, slot_of[n]);
    image.builder.rva_text(edata + texts + 8 * n, "n" + std::to_string(n));
  }
  return image;
}

TEST(ExportWalk, WithoutMemoryForTheIndexTheNamesAreTheSame) {
  Image image = crowded_image();
  const std::string whole = image.walk();
  ASSERT_NE(whole.find("slot 17 ordinal 18\n"), std::string::npos);
  // Buffers of some kilobytes, then none at all: the leanest index.
  for (const std::size_t limit : {std::size_t{256} << 10, std::size_t{64} << 10, std::size_t{1} << 10}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(image.walk(limit), whole);
  }
}

TEST(ExportWalk, WhenTheScansWouldPassTheBudgetTheWalkSaysMemoryRanOut) {
  Image image = crowded_image();
  out_budget_begin(200000);  // enough for some windows of the leanest index, not for all
  const std::string log = image.walk(1 << 10);
  out_budget_end();
  ASSERT_GE(log.size(), 15u);
  EXPECT_EQ(log.substr(log.size() - 14), "out of memory\n");
  EXPECT_NE(log.find("slot 0 ordinal 1\n"), std::string::npos);
  EXPECT_TRUE(take_memory_ran_out());
  EXPECT_FALSE(take_memory_ran_out());  // the mark is taken once
}

// The whole report of a file whose export names the walk cannot find within
// the budget without memory: its own line ends the export table, the report
// goes on, and the file fails. (Run in a child, whose standard output is a
// file, with its allocations failing above 8 KiB once the output layer is
// set up.)
TEST(ExportWalk, AReportShortOfMemoryForItsNamesFailsTheFile) {
  constexpr std::uint32_t slots = 65535, names = 1500000;
  constexpr std::uint32_t functions = 0x40, pointers = functions + 4 * slots, ordinals = pointers + 4 * names;
  ImageBuilder builder;
  builder.section(".edata", edata, ordinals + 2 * names + 16, 0x400, 0x40000040);
  builder.directory(pe::IMAGE_DIRECTORY_ENTRY_EXPORT, edata, 40);
  builder.rva_put(edata, le32({0, 0, 0, edata + 0x28, 1, slots, names, edata + functions, edata + pointers,
                               edata + ordinals}));
  builder.rva_text(edata + 0x28, "many.dll");
  for (std::uint32_t s = 0; s < slots; ++s) builder.rva32(edata + functions + 4 * s, 0x1000);
  for (std::uint32_t n = 0; n < names; ++n) {
    builder.rva32(edata + pointers + 4 * n, edata + 0x28);
    builder.rva16(edata + ordinals + 2 * n, static_cast<std::uint16_t>(n % slots));
  }
  const std::string out = scratch_directory() + "/report.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    out_text("start\n");
    out_flush();
    register_view(builder.bytes.data(), static_cast<std::uint32_t>(builder.bytes.size()));
    int status;
    {
      const AllocationLimit short_of_memory(8 << 10);
      status = report_mapped_image(builder.bytes.data(), static_cast<std::uint32_t>(builder.bytes.size()));
    }
    out_flush();
    ::_exit(status);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 255);
  const std::string text = read_file(out);
  const std::string line = std::string("\n") + "      !! not enough memory to find the export names !!\n";
  const std::size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(text.find("         1    0 many.dll", 0), std::string::npos);  // the first slots have their names
  EXPECT_NE(text.find("\nVersion Info:\n(no version info)\n", at), std::string::npos);  // and the report goes on
  EXPECT_EQ(text.find("report cut"), std::string::npos);
}

TEST(ExportLookup, ByOrdinalAndByNameAsTheLoaderLooks) {
  Image image = small_image();
  // The names sorted by their bytes, as the format keeps them: "One" < "Two" < "Zwei".
  register_view(image.builder.bytes.data(), static_cast<std::uint32_t>(image.builder.bytes.size()));
  ExportTable table;
  ASSERT_TRUE(table.open(image.region(), image.directory(), extent));
  EXPECT_EQ(table.module(), "walk.dll");
  ExportMatch match{};
  EXPECT_EQ(table.by_ordinal(5, match), ExportLookup::found);
  EXPECT_EQ(match.address, 0x1010u);
  EXPECT_FALSE(match.forwarder);
  EXPECT_EQ(table.by_ordinal(6, match), ExportLookup::found);
  EXPECT_TRUE(match.forwarder);
  EXPECT_EQ(match.forwarder_text, "NTDLL.Two");
  // Inside the section but outside the extent: an address, to the loader.
  EXPECT_EQ(table.by_ordinal(8, match), ExportLookup::found);
  EXPECT_FALSE(match.forwarder);
  EXPECT_EQ(match.address, 0x3200u);
  for (const std::uint32_t missing : {4u, 7u, 9u, 0u}) EXPECT_EQ(table.by_ordinal(missing, match), ExportLookup::not_found);

  EXPECT_EQ(table.by_name("Zwei", match), ExportLookup::found);
  EXPECT_EQ(match.ordinal, 6u);
  EXPECT_EQ(table.by_name("One", match, 2), ExportLookup::found);  // a wrong hint costs a search
  EXPECT_EQ(match.slot, 0u);
  EXPECT_EQ(table.by_name("Two", match, 1), ExportLookup::found);
  EXPECT_EQ(match.forwarder_text, "NTDLL.Two");
  for (const char* missing : {"", "On", "Onee", "Three", "zwei"}) {
    EXPECT_EQ(table.by_name(missing, match), ExportLookup::not_found) << missing;
  }
  // A name pointer that leaves the view on the search's way.
  image.builder.rva32(0x3064, 0x7FFFFFF0);
  EXPECT_EQ(table.by_name("Zwei", match), ExportLookup::unreadable);
  EXPECT_EQ(table.by_name("Zwei", match, 2), ExportLookup::found);
  register_view(nullptr, 0);

  ExportTable outside;
  register_view(image.builder.bytes.data(), 0x400 + 0x20);
  EXPECT_FALSE(outside.open(image.region(), image.directory(), extent));
  EXPECT_EQ(outside.by_ordinal(5, match), ExportLookup::unreadable);
  register_view(nullptr, 0);
}

}  // namespace
