// SPDX-License-Identifier: MIT
// dllneeds' option scanner on argument vectors taken from the input: words
// separated by NUL bytes. An input whose first byte is below 0x80 is scanned
// with dllneeds' own letters "dq"; otherwise the first word (without that
// byte) gives the option letters, ':' marks included.
//
// Properties: the scan ends (-1) within one call per letter and word, and
// stays ended; every result is -1, 0, '?' or one of the letters; option_arg is
// null or points into one of the words.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "getopts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string letters = "dq";
  std::size_t at = 0;
  const char* text = reinterpret_cast<const char*>(data);
  if (size > 0 && data[0] >= 0x80) {
    const void* zero = std::memchr(text + 1, '\0', size - 1);
    const std::size_t end = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : size;
    letters.assign(text + 1, end - 1);
    at = end + 1;
  }
  std::vector<std::string> words{"dllneeds"};
  while (at < size && words.size() < 65) {
    const void* zero = std::memchr(text + at, '\0', size - at);
    const std::size_t end = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : size;
    words.emplace_back(text + at, end - at);
    at = end + 1;
  }
  // Each word in a heap block of its own, exactly as long as it is.
  std::vector<char*> argv;
  std::size_t budget = 2;
  for (const std::string& word : words) {
    char* copy = new char[word.size() + 1];
    std::memcpy(copy, word.c_str(), word.size() + 1);
    argv.push_back(copy);
    budget += word.size() + 1;
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  arg_index = 0;
  cluster_next = nullptr;
  options_ended = 0;
  option_arg = nullptr;
  std::size_t calls = 0;
  for (;;) {
    const int result = next_option(argc, argv.data(), letters.c_str());
    if (++calls > budget) fuzz::broken("the scan does not end");
    if (option_arg != nullptr) {
      bool inside = false;
      for (int i = 0; i < argc && !inside; ++i)
        inside = option_arg >= argv[i] && option_arg <= argv[i] + words[i].size();
      if (!inside) fuzz::broken("option_arg points outside the words");
    }
    if (result == -1) break;
    const bool letter = result > 0 && result != ':' && std::memchr(letters.c_str(), result, letters.size()) != nullptr;
    if (result != 0 && result != '?' && !letter) fuzz::broken("a result that is no letter of the set");
  }
  if (next_option(argc, argv.data(), letters.c_str()) != -1) fuzz::broken("the scan did not stay ended");
  for (char* word : argv) delete[] word;
  return 0;
}
