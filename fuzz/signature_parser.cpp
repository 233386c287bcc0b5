// SPDX-License-Identifier: MIT
// The DER reader and the parse of an Authenticode signature on the input
// bytes as they stand (the bytes of a WIN_CERTIFICATE after its header),
// and the JSON of the entry that holds them, which must parse. The names of
// the input read as an RFC 4514 Name as well.
#include "der.h"
#include "fuzz_support.h"
#include "json_validity.h"
#include "json_writer.h"
#include "output.h"
#include "signing_printers.h"
#include "certificates.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CertificateEntryRecord entry;
  entry.length = static_cast<std::uint32_t>(size + 8);
  entry.revision = 0x0200;
  entry.type = 2;
  entry.has_signature = true;
  entry.signature = parse_signature(der::Bytes{data, size});
  if (entry.signature.der_length > size) fuzz::broken("the signature's DER is longer than its bytes");
  std::string name;
  der::name_text(der::Bytes{data, size}, name);
  der::Element e;
  if (der::read_element(der::Bytes{data, size}, e) && e.whole.size > size) fuzz::broken("an element past its bytes");
  Authentihashes hashes;
  const std::string json = fuzz::capture_output([&] {
    JsonWriter writer;
    writer.begin_object();
    writer.key("entry");
    json_certificate_entry(writer, entry, &hashes);
    writer.end_object();
    writer.end_line();
  });
  if (const char* error = fuzz::JsonLineChecker::check(json.data(), json.data() + json.size())) {
    std::fprintf(stderr, "the JSON does not parse: %s\n", error);
    fuzz::broken("the JSON of a certificate entry is not JSON Lines");
  }
  out_flush();
  return 0;
}
