// SPDX-License-Identifier: MIT
// dllneeds -R end to end on folders of crafted modules (ModuleImage): the
// tree, the search path and what it skips, missing modules and functions,
// forwarders, delay-loaded modules, API sets, the exit statuses, the JSON
// against its schema, and hostile folders that must end quickly. In process:
// every file and folder is read once per run, and the tables reader keeps
// what a file's shared tables amplify within bounds and reads the old form
// of the delay-load table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "amplification_shapes.h"
#include "image_builder.h"
#include "image_view.h"
#include "json_check.h"
#include "module_tables.h"
#include "output.h"
#include "resolver.h"
#include "run_program.h"

namespace {

using Export = ModuleImage::Export;
using Import = ModuleImage::Import;

void write_module(const std::string& folder, const std::string& name, const ModuleImage& module) {
  const std::vector<std::uint8_t> bytes = module.build();
  std::ofstream(folder + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ModuleImage exporting(std::vector<Export> exports, std::vector<Import> imports = {}) {
  ModuleImage module;
  module.exports = std::move(exports);
  module.imports = std::move(imports);
  return module;
}

std::string canonical(const std::string& json) {
  const JsonCheck check = canonical_json(json);
  EXPECT_TRUE(check.ok) << check.text;
  return check.text;
}

void expect_schema(const std::string& json) {
  const JsonCheck check = schema_check(std::string(SCHEMA_DIR) + "/dllneeds.schema.json", json);
  EXPECT_TRUE(check.ok) << check.text;
}

// A program in `app` that imports from a.dll (one function of its own, one
// forwarded to b.dll), from c.dll (which lacks one name and one ordinal),
// from KERNEL32.dll (found in `sys`; the kernel32.dll beside the program is
// for the i386) and delay-loads d.dll, which is nowhere.
struct ProgramFolders {
  std::string app = scratch_directory(), sys = scratch_directory();
  ProgramFolders() {
    ModuleImage program;
    program.imports = {{"a.dll", {"a_own", "a_fwd"}}, {"c.dll", {"c_here", "c_gone", "#5", "#6"}},
                       {"KERNEL32.dll", {"Sleep"}}};
    program.delay_imports = {{"d.dll", {"d_late"}}};
    write_module(app, "prog.exe", program);
    write_module(app, "a.dll", exporting({{"a_own", ""}, {"a_fwd", "b.b_real"}}, {{"kernel32.dll", {"Sleep"}}}));
    write_module(app, "b.dll", exporting({{"b_real", ""}}));
    ModuleImage c = exporting({{"c_here", ""}, {"", "", true}});
    c.ordinal_base = 5;
    write_module(app, "c.dll", c);
    ModuleImage i386 = exporting({{"Sleep", ""}});
    i386.layout = Layout::pe32;
    write_module(app, "kernel32.dll", i386);
    write_module(sys, "kernel32.dll", exporting({{"Sleep", ""}}));
  }
};

TEST(Closure, TreeWithForwarderMissingFunctionsAndDelayLoad) {
  const ProgramFolders f;
  const RunResult run = run_dllneeds({"-R", "-L", f.sys, f.app + "/prog.exe"});
  EXPECT_EQ(run.out, f.app + "/prog.exe\n"
                     "  a.dll => " + f.app + "/a.dll\n"
                     "    kernel32.dll => " + f.sys + "/kernel32.dll\n"
                     "    b.dll => " + f.app + "/b.dll (forwarded)\n"
                     "  c.dll => " + f.app + "/c.dll\n"
                     "    missing: c_gone\n"
                     "    missing: #6\n"
                     "  KERNEL32.dll => " + f.sys + "/kernel32.dll (shown above)\n"
                     "  d.dll => not found (delay-load)\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);

  const RunResult json = run_dllneeds({"-R", "--json", "-L", f.sys, f.app + "/prog.exe"});
  EXPECT_EQ(json.status, 1);
  expect_schema(json.out);
  const std::string lines = canonical(json.out);
  for (const std::string& part : std::vector<std::string>{
           R"("found":"folder")",
           R"("found":"search_path","layout":64,"machine":34404,"name":"KERNEL32.dll")",
           R"("skipped":[{"path":")" + f.app + R"(/kernel32.dll","why":"machine"}])",
           std::string(R"({"at_load":false,"found":"missing","name":"d.dll","path":null})"),
           std::string(R"({"from":0,"functions":4,"kind":"import","missing":["c_gone","#6"],"name":"c.dll","to":3})"),
           std::string(R"({"from":1,"functions":1,"kind":"forward","missing":[],"name":"b.dll","to":2})"),
           std::string(R"("kind":"delay","missing":[],"name":"d.dll")"), std::string(R"("result":1)")}) {
    EXPECT_NE(lines.find(part), std::string::npos) << part << "\n" << lines;
  }
}

TEST(Closure, SearchOrderSkipsAndStatuses) {
  // The first -L folder that holds a fitting file wins; a file of the other
  // layout, and one that is no image, are passed over.
  const std::string app = scratch_directory(), first = scratch_directory(), second = scratch_directory();
  write_module(app, "prog.exe", exporting({}, {{"Lib.DLL", {"f"}}}));
  ModuleImage wrong_layout = exporting({{"f", ""}});
  wrong_layout.layout = Layout::pe32;
  wrong_layout.machine = 0x8664;
  write_module(app, "lib.dll", wrong_layout);
  std::ofstream(first + "/LIB.dll") << "not an image";
  write_module(second, "lib.dll", exporting({{"f", ""}}));
  write_module(app, "other.dll", exporting({{"f", ""}}));

  RunResult run = run_dllneeds({"-R", "-L", first, "-L", second, app + "/prog.exe"});
  EXPECT_EQ(run.out, app + "/prog.exe\n  Lib.DLL => " + second + "/lib.dll\n");
  EXPECT_EQ(run.status, 0);
  run = run_dllneeds({"-R", "--json", "-L", first, "-L", second, app + "/prog.exe"});
  expect_schema(run.out);
  EXPECT_NE(canonical(run.out).find(R"("search_dir":1,"skipped":[{"path":")" + app +
                                    R"(/lib.dll","why":"layout"},{"path":")" + first +
                                    R"(/LIB.dll","why":"not an image"}])"),
            std::string::npos)
      << run.out;

  // The statuses of a run: the worst of its roots; a root that cannot be
  // read is 255 and the run goes on.
  run = run_dllneeds({"-R", app + "/missing.exe", app + "/other.dll"});
  EXPECT_EQ(run.out, app + "/missing.exe\ncannot load file\n" + app + "/other.dll\n");
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos);
  EXPECT_EQ(run.status, 255);
  std::ofstream(app + "/text.dll") << "MZ but not much else";
  run = run_dllneeds({"-R", "--json", app + "/text.dll"});
  expect_schema(run.out);
  EXPECT_NE(canonical(run.out).find(R"("error":"not a DOS-stub")"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 255);
}

TEST(Closure, ApiSets) {
  const std::string app = scratch_directory(), sys = scratch_directory();
  write_module(app, "prog.exe",
               exporting({}, {{"API-MS-Win-Core-Synch-L1-2-1.dll", {"WaitOnAddress", "Gone"}},
                              {"ext-ms-win-foo-l1-1-0.dll", {"x"}}}));
  // Without a schema on the path, both are the system's to resolve.
  RunResult run = run_dllneeds({"-R", "-L", sys, app + "/prog.exe"});
  EXPECT_EQ(run.out, app + "/prog.exe\n"
                     "  API-MS-Win-Core-Synch-L1-2-1.dll => API set\n"
                     "  ext-ms-win-foo-l1-1-0.dll => API set\n");
  EXPECT_EQ(run.status, 0);

  // The schema names the host of the contract (any last version number);
  // the functions are looked up there.
  ModuleImage schema;
  schema.apiset = apiset_schema({{"api-ms-win-core-synch-l1-2-0", "kernelbase.dll"}});
  write_module(sys, "apisetschema.dll", schema);
  run = run_dllneeds({"-R", "-L", sys, app + "/prog.exe"});
  EXPECT_EQ(run.out, app + "/prog.exe\n"
                     "  API-MS-Win-Core-Synch-L1-2-1.dll => API set\n"
                     "    kernelbase.dll => not found\n"
                     "  ext-ms-win-foo-l1-1-0.dll => API set\n");
  EXPECT_EQ(run.status, 1);
  write_module(sys, "KernelBase.dll", exporting({{"WaitOnAddress", ""}}));
  run = run_dllneeds({"-R", "--json", "-L", sys, app + "/prog.exe"});
  expect_schema(run.out);
  const std::string lines = canonical(run.out);
  EXPECT_NE(lines.find(R"("found":"apiset","host":"kernelbase.dll")"), std::string::npos) << lines;
  EXPECT_NE(lines.find(R"("missing":["Gone"],"name":"API-MS-Win-Core-Synch-L1-2-1.dll")"), std::string::npos) << lines;
  EXPECT_NE(lines.find(R"("kind":"apiset","missing":[],"name":"kernelbase.dll")"), std::string::npos) << lines;

  // A damaged schema (its counts and offsets far past its end) names nothing.
  std::vector<std::uint8_t> broken = apiset_schema({{"api-ms-win-core-synch-l1-2-0", "kernelbase.dll"}});
  for (std::size_t at : {12, 16}) broken[at + 3] = 0x7F;
  schema.apiset = broken;
  write_module(sys, "apisetschema.dll", schema);
  run = run_dllneeds({"-R", "-L", sys, app + "/prog.exe"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("kernelbase"), std::string::npos) << run.out;
}

// The old form of the delay-load table (PE32 only: its fields are 32 bits
// wide) holds virtual addresses.
TEST(Closure, DelayLoadTableInVirtualAddressForm) {
  const std::string app = scratch_directory();
  ModuleImage program;
  program.layout = Layout::pe32;
  program.delay_va_form = true;
  program.delay_imports = {{"d.dll", {"d_fn", "d_gone"}}};
  write_module(app, "prog.exe", program);
  ModuleImage d = exporting({{"d_fn", ""}});
  d.layout = Layout::pe32;
  write_module(app, "d.dll", d);
  const RunResult run = run_dllneeds({"-R", app + "/prog.exe"});
  EXPECT_EQ(run.out, app + "/prog.exe\n  d.dll => " + app + "/d.dll (delay-load)\n    missing: d_gone\n");
  EXPECT_EQ(run.status, 1);
}

// Shapes that must end at once: cycles, a module that imports itself,
// forwarder loops, a chain of forwarders 20000 long, names of 64 KB.
TEST(Closure, CyclesLoopsAndLongNames) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, ModuleImage>> modules;  // the first is the root
    std::string expected;  // the text after the root's line, with APP for the folder
    int status;
  };
  std::vector<Export> chain;
  for (int i = 0; i < 20000; ++i) chain.push_back({"f" + std::to_string(i), "a.f" + std::to_string(i + 1)});
  chain.push_back({"f20000", ""});
  const std::string long_name(65000, 'n');
  const std::vector<Case> cases = {
      {"cycle and self-import",
       {{"prog.exe", exporting({}, {{"a.dll", {"fa"}}})},
        {"a.dll", exporting({{"fa", ""}}, {{"b.dll", {"fb"}}, {"A.DLL", {"fa"}}})},
        {"b.dll", exporting({{"fb", ""}}, {{"a", {"fa"}}})}},
       "  a.dll => APP/a.dll\n    b.dll => APP/b.dll\n      a => APP/a.dll (shown above)\n"
       "    A.DLL => APP/a.dll (shown above)\n",
       0},
      {"forwarder loop",
       {{"prog.exe", exporting({}, {{"a.dll", {"f"}}})},
        {"a.dll", exporting({{"f", "b.g"}})},
        {"b.dll", exporting({{"g", "a.f"}})}},
       "  a.dll => APP/a.dll\n    b.dll => APP/b.dll (forwarded)\n      a.dll => APP/a.dll (forwarded) (shown above)\n"
       "        missing: f (forwarder loop)\n",
       1},
      {"forwarder to an ordinal that is not there",
       {{"prog.exe", exporting({}, {{"a.dll", {"f"}}})}, {"a.dll", exporting({{"f", "a.#9"}})}},
       "  a.dll => APP/a.dll\n    a.dll => APP/a.dll (forwarded) (shown above)\n      missing: #9\n", 1},
      {"forwarder chain 20000 long",
       {{"prog.exe", exporting({}, {{"a.dll", {"f0"}}})}, {"a.dll", exporting(chain)}},
       "  a.dll => APP/a.dll\n    a.dll => APP/a.dll (forwarded) (shown above)\n", 0},
      {"names of 64 KB",
       {{"prog.exe", exporting({}, {{long_name, {long_name}}, {"a.dll", {long_name}}})},
        {"a.dll", exporting({{"f", ""}})}},
       "  " + long_name + " => not found\n  a.dll => APP/a.dll\n    missing: " + long_name + "\n", 1},
  };
  for (const Case& c : cases) {
    const std::string app = scratch_directory();
    for (const auto& [name, module] : c.modules) write_module(app, name, module);
    std::string expected = app + "/prog.exe\n" + c.expected;
    for (std::size_t at; (at = expected.find("APP")) != std::string::npos;) expected.replace(at, 3, app);
    const RunResult run = run_dllneeds({"-R", app + "/prog.exe"});
    EXPECT_EQ(run.out, expected) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
  }
}

TEST(Closure, HostileFolders) {
  namespace fs = std::filesystem;
  const std::string app = scratch_directory(), crowd = scratch_directory(), loops = scratch_directory();
  write_module(app, "prog.exe", exporting({}, {{"deep0.dll", {"f"}}, {"x.dll", {"f"}}}));
  // A chain of imports 300 modules deep: past 32 levels the indentation
  // stays put and the level is shown.
  for (int i = 0; i < 300; ++i) {
    write_module(app, "deep" + std::to_string(i) + ".dll",
                 exporting({{"f", ""}}, i < 299 ? std::vector<Import>{{"deep" + std::to_string(i + 1) + ".dll", {"f"}}}
                                                : std::vector<Import>{}));
  }
  // A folder of 100000 files, and one whose entries are symbolic-link loops;
  // a search folder that is itself a loop.
  for (int i = 0; i < 100000; ++i) std::ofstream(crowd + "/f" + std::to_string(i) + ".dll");
  fs::create_symlink("x.dll", loops + "/x.dll");
  fs::create_symlink("loop", loops + "/loop");
  const RunResult run = run_dllneeds({"-R", "-L", loops + "/loop", "-L", loops, "-L", crowd, app + "/prog.exe"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find(std::string(64, ' ') + "[33] deep32.dll => " + app + "/deep32.dll\n"), std::string::npos);
  EXPECT_NE(run.out.find(std::string(64, ' ') + "[300] deep299.dll => " + app + "/deep299.dll\n"), std::string::npos);
  EXPECT_NE(run.out.find("\n  x.dll => not found\n"), std::string::npos) << run.out.substr(run.out.size() - 200);
}

// In process: two roots that share a module read it once, and each folder is
// listed once.
TEST(Closure, EveryFileAndFolderReadOncePerRun) {
  const std::string app = scratch_directory(), sys = scratch_directory();
  write_module(app, "one.exe", exporting({}, {{"shared.dll", {"f"}}, {"sys.dll", {"g"}}}));
  write_module(app, "two.exe", exporting({}, {{"SHARED.dll", {"f"}}, {"sys.dll", {"g"}}}));
  write_module(app, "shared.dll", exporting({{"f", ""}}, {{"sys.dll", {"g"}}}));
  write_module(sys, "sys.dll", exporting({{"g", ""}}));
  Resolver resolver;
  Closure closure;
  for (const char* root : {"one.exe", "two.exe"}) {
    resolver.resolve(app + "/" + root, {sys}, closure);
    EXPECT_EQ(closure.status(), 0);
    EXPECT_EQ(closure.modules.size(), 3u);
  }
  EXPECT_EQ(resolver.files_read(), 4u);
  EXPECT_EQ(resolver.folders_listed(), 2u);
}

}  // namespace

namespace {

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The samples (their system modules missing) and a crafted folder: the JSON
// passes the schema, and the text has a line for each of its edges.
TEST(Closure, TextAndJsonAgreeOnTheSamples) {
  const ProgramFolders f;
  std::vector<std::vector<std::string>> runs = {{"-L", f.sys, f.app + "/prog.exe"}};
  for (const char* sample : {"sample.dll", "sample64.dll", "sample-mingw.dll", "sample-arm64.dll"}) {
    runs.push_back({std::string(SAMPLES_DIR) + "/" + sample});
  }
  for (std::vector<std::string> args : runs) {
    args.insert(args.begin(), "-R");
    const RunResult text = run_dllneeds(args);
    args.insert(args.begin() + 1, "--json");
    const RunResult json = run_dllneeds(args);
    EXPECT_EQ(text.status, 1) << args.back();
    EXPECT_EQ(json.status, text.status) << args.back();
    expect_schema(json.out);
    const std::string lines = canonical(json.out);
    EXPECT_EQ(count(text.out, " => "), count(lines, R"("kind":)")) << args.back();
  }
}

}  // namespace

namespace {

std::uint64_t bytes_held(const ModuleTables& tables) {
  std::uint64_t held = 0;
  for (const ImportedModule& module : tables.imports) {
    held += sizeof(ImportedModule) + module.name.size();
    for (const ImportedFunction& function : module.functions) held += sizeof(ImportedFunction) + function.name.size();
  }
  for (const auto& [name, slot] : tables.export_names) held += 48 + name.size();
  for (const auto& [slot, forwarder] : tables.forwarders) held += 32 + forwarder.size();
  return held + tables.used_slots.size() / 8;
}

// In process: the tables kept of a file whose descriptors, names or slots
// share one table, name or forwarder many times over stay within a small
// multiple of the file's size, and the table ends there as incomplete.
TEST(ModuleTables, SharedTablesAreHeldAtMostTwiceOverTheFile) {
  for (const shapes::Shape& shape : shapes::all()) {
    for (const std::uint32_t count : {shape.count, 16 * shape.count}) {
      const std::vector<std::uint8_t> bytes = shape.build(count).bytes;
      const auto length = static_cast<std::uint32_t>(bytes.size());
      register_view(bytes.data(), length);
      ModuleTables tables;
      out_budget_begin(report_budget(length));
      read_module_tables(bytes.data(), length, tables);
      out_budget_end();
      register_view(nullptr, 0);
      EXPECT_LE(bytes_held(tables), 2 * std::uint64_t{length} + (1u << 20)) << shape.name << " " << count;
    }
  }
}

// A delay-load descriptor of the old form whose fields mix virtual
// addresses and RVAs: a value is a virtual address only when it lies inside
// the image once ImageBase is taken off.
TEST(ModuleTables, OldDelayLoadFormTakesOnlyValuesInsideTheImageAsAddresses) {
  ModuleImage program;
  program.layout = Layout::pe32;
  program.delay_va_form = true;
  program.delay_imports = {{"d.dll", {"d_fn", "#7"}}};
  std::vector<std::uint8_t> bytes = program.build();
  // The descriptor's DllNameRVA (its second field) back to an RVA.
  const auto load32 = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
  };
  const std::size_t directory_entry = 0x80 + 24 + 96 + 8 * pe::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT;
  const std::size_t descriptor = 0x400 + load32(directory_entry) - 0x1000;
  const std::uint32_t name_rva = load32(descriptor + 4) - 0x10000000u;
  for (int i = 0; i < 4; ++i) bytes[descriptor + 4 + i] = static_cast<std::uint8_t>(name_rva >> (8 * i));
  register_view(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  ModuleTables tables;
  read_module_tables(bytes.data(), static_cast<std::uint32_t>(bytes.size()), tables);
  register_view(nullptr, 0);
  EXPECT_FALSE(tables.incomplete) << tables.error;
  ASSERT_EQ(tables.imports.size(), 1u);
  EXPECT_TRUE(tables.imports[0].delay);
  EXPECT_EQ(tables.imports[0].name, "d.dll");
  ASSERT_EQ(tables.imports[0].functions.size(), 2u);
  EXPECT_EQ(tables.imports[0].functions[0].name, "d_fn");
  EXPECT_TRUE(tables.imports[0].functions[1].by_ordinal);
  EXPECT_EQ(tables.imports[0].functions[1].ordinal, 7);
}

}  // namespace

namespace {

// The directories at and past NumberOfRvaAndSizes are not there, whatever
// the header holds in their place.
TEST(ModuleTables, DirectoriesPastNumberOfRvaAndSizesAreNotRead) {
  struct Case {
    std::uint32_t count;
    std::vector<std::string> modules;
  };
  for (const Case& c : std::vector<Case>{{0, {}}, {1, {}}, {2, {"a.dll"}}, {13, {"a.dll"}}, {14, {"a.dll", "d.dll"}}}) {
    ModuleImage program = exporting({{"f", ""}}, {{"a.dll", {"f"}}});
    program.delay_imports = {{"d.dll", {"g"}}};
    ImageBuilder image;
    image.bytes = program.build();
    image.nt = 0x80;
    image.optional_header(&IMAGE_OPTIONAL_HEADER64::NumberOfRvaAndSizes, c.count);
    register_view(image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size()));
    ModuleTables tables;
    read_module_tables(image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size()), tables);
    register_view(nullptr, 0);
    std::vector<std::string> modules;
    for (const ImportedModule& module : tables.imports) modules.push_back(module.name);
    EXPECT_EQ(modules, c.modules) << c.count;
    EXPECT_EQ(tables.export_names.size(), c.count >= 1 ? 1u : 0u) << c.count;
    EXPECT_FALSE(tables.incomplete) << c.count;
  }
}

}  // namespace

namespace {

// The image laid out as the loader maps it: a section's raw data from
// PointerToRawData rounded down to 512 bytes, and zeros past the raw data
// inside its VirtualSize (here the file goes on with other bytes).
TEST(ModuleTables, SectionsAreReadAsTheLoaderMapsThem) {
  struct Case {
    const char* what;
    std::uint32_t raw_pointer, descriptor_rva;
  };
  for (const Case& c : {Case{"raw pointer rounded down", 0x410, 0x1000}, Case{"zeros past the raw data", 0x400, 0x11EC}}) {
    ImageBuilder image;
    image.section(".x", 0x1000, 0x200, c.raw_pointer, 0x40000040, 0x1000);
    image.resize(0x800);
    for (std::size_t at = 0x600; at < 0x800; ++at) image.put8(at, 0x41);  // past the raw data
    const std::size_t mapped = 0x400;                                   // where RVA 0x1000 lies
    image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, c.descriptor_rva, 40);
    image.put(mapped + c.descriptor_rva - 0x1000, le32({0, 0, 0, 0x1100, 0x1180}));
    image.put_text(mapped + 0x100, "k.dll");
    image.put(mapped + 0x180, le32({0x80000007, 0}));
    register_view(image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size()));
    ModuleTables tables;
    read_module_tables(image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size()), tables);
    register_view(nullptr, 0);
    EXPECT_FALSE(tables.incomplete) << c.what << ": " << tables.error;
    ASSERT_EQ(tables.imports.size(), 1u) << c.what;
    EXPECT_EQ(tables.imports[0].name, "k.dll") << c.what;
    ASSERT_EQ(tables.imports[0].functions.size(), 1u) << c.what;
    EXPECT_EQ(tables.imports[0].functions[0].ordinal, 7) << c.what;
  }
}

}  // namespace

namespace {

// An export address table that runs on into the zero-filled part of its
// section for half a billion slots: those slots are unused, passed at once,
// and cost nothing to hold (the slots before, in the raw data, read the
// bytes that follow the table there).
TEST(ModuleTables, AnAddressTableInZeroFilledMemoryHoldsUnusedSlots) {
  ModuleImage module = exporting({{"f", ""}, {"g", "module.f"}});
  ImageBuilder image;
  image.bytes = module.build();
  image.nt = 0x80;
  const std::size_t section = 0x80 + 24 + 240;
  image.put32(section + 8, 0x7FFF0000);                                   // VirtualSize
  image.optional_header(&IMAGE_OPTIONAL_HEADER64::SizeOfImage, 0x80000000);
  const std::size_t directory = 0x400 + 0x10;                             // the export directory
  image.put32(directory + 20, 0x1FFF0000);                                // NumberOfFunctions
  register_view(image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size()));
  ModuleTables tables;
  out_budget_begin(report_budget(image.bytes.size()));
  read_module_tables(image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size()), tables);
  out_budget_end();
  register_view(nullptr, 0);
  EXPECT_FALSE(tables.incomplete) << tables.error;
  EXPECT_TRUE(tables.by_name("f").found);
  ASSERT_TRUE(tables.by_name("g").found);
  EXPECT_EQ(*tables.by_name("g").forwarder, "module.f");
  EXPECT_FALSE(tables.by_ordinal(0x1FFE0000).found);
  EXPECT_LE(tables.used_slots.size(), 0x200u / 4);
}

}  // namespace
