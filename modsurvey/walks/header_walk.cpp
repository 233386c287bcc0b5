// SPDX-License-Identifier: MIT
#include "header_walk.h"

namespace {

// Every field of the optional header present in `layout`, widened.
void read_optional_header(const std::uint8_t* nt, const NtLayout& layout, OptionalHeaderRecord& r) {
  // A field that the layout lacks is stored as 0, so BaseOfData of a PE32+ image reads 0 and
  // has_BaseOfData alone tells that from a stored 0.
  const auto field = [nt](NtField f) { return f.present() ? load_nt(nt, f) : 0; };
  r.pe32plus = layout.kind == LayoutKind::pe32plus;
  r.has_BaseOfData = layout.BaseOfData.present();
// One name picks both the member of the record and the field of the layout, so the two must be
// spelled alike.
#define READ(f) r.f = field(layout.f)
  READ(Magic); READ(MajorLinkerVersion); READ(MinorLinkerVersion); READ(SizeOfCode);
  READ(SizeOfInitializedData); READ(SizeOfUninitializedData); READ(AddressOfEntryPoint); READ(BaseOfCode);
  READ(BaseOfData); READ(ImageBase); READ(SectionAlignment); READ(FileAlignment);
  READ(MajorOperatingSystemVersion); READ(MinorOperatingSystemVersion); READ(MajorImageVersion);
  READ(MinorImageVersion); READ(MajorSubsystemVersion); READ(MinorSubsystemVersion); READ(Win32VersionValue);
  READ(SizeOfImage); READ(SizeOfHeaders); READ(CheckSum); READ(Subsystem); READ(DllCharacteristics);
  READ(SizeOfStackReserve); READ(SizeOfStackCommit); READ(SizeOfHeapReserve); READ(SizeOfHeapCommit);
  READ(LoaderFlags); READ(NumberOfRvaAndSizes);
#undef READ
  // Nothing is bounds-checked here: the reads rely on walk_headers having probed the NT headers
  // first.
  const std::uint8_t* entries = nt + layout.data_directories;
  for (int i = 0; i < pe::directory_count; ++i) {
    const std::uint8_t* entry = entries + sizeof(IMAGE_DATA_DIRECTORY) * i;
    r.DataDirectory[i] = DataDirectoryRecord{load_field(entry, &IMAGE_DATA_DIRECTORY::VirtualAddress),
                                             load_field(entry, &IMAGE_DATA_DIRECTORY::Size)};
  }
}

}  // namespace

// Goes from the DOS header to the NT headers and returns at the first step that fails, with the
// kind telling how far it came. Members past that step keep their zeros, and the two out pointers
// keep the caller's values, so a caller must look at the kind before it uses them.
ImageHeaderRecord walk_headers(const std::uint8_t* base, const std::uint8_t** nt_out, const NtLayout** layout_out) {
  ImageHeaderRecord r;
  r.dos.e_magic = dos_e_magic(base);
  if (r.dos.e_magic != pe::mz_magic) return r;
  r.dos.e_lfanew = dos_e_lfanew(base);
  // e_lfanew comes straight from the file, so nothing is read through nt until the probe has
  // returned a layout.
  const std::uint8_t* nt = advance(base, r.dos.e_lfanew);
  const NtLayout* layout = probe_nt_headers(nt);
  if (layout == nullptr) {
    r.kind = ImageKind::no_pe_header;
    return r;
  }
  r.Signature = load_field(nt, &IMAGE_NT_HEADERS32::Signature);
  r.file_size = view_size();
  // A layout from the probe does not prove a PE image; the signature is compared only here, after
  // it has been recorded along with the view's size.
  if (r.Signature != pe::pe_signature) {
    r.kind = ImageKind::other_signature;
    return r;
  }
  r.kind = ImageKind::pe;
  const std::uint8_t* file_header = nt + nt_file_header;
  using F = IMAGE_FILE_HEADER;
  r.file.Machine = load_field(file_header, &F::Machine);
  r.file.NumberOfSections = load_field(file_header, &F::NumberOfSections);
  r.file.TimeDateStamp = load_field(file_header, &F::TimeDateStamp);
  r.file.PointerToSymbolTable = load_field(file_header, &F::PointerToSymbolTable);
  r.file.NumberOfSymbols = load_field(file_header, &F::NumberOfSymbols);
  r.file.SizeOfOptionalHeader = load_field(file_header, &F::SizeOfOptionalHeader);
  r.file.Characteristics = load_field(file_header, &F::Characteristics);
  read_optional_header(nt, *layout, r.optional);
  if (nt_out != nullptr) *nt_out = nt;
  if (layout_out != nullptr) *layout_out = layout;
  return r;
}
