// SPDX-License-Identifier: MIT
// The option scanner of dllneeds, driven directly over tables of command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "getopts.h"

namespace {

void reset_scanner() {
  arg_index = 0;
  cluster_next = nullptr;
  options_ended = 0;
  option_arg = nullptr;
}

// One call's result: the value returned and the text in option_arg after it
// (nullptr when option_arg must be null).
struct Step {
  int result;
  const char* arg;
};

struct Case {
  const char* letters;
  std::vector<const char*> words;  // after the program's name
  std::vector<Step> steps;         // up to and including the first -1
};

std::string describe(const Case& c) {
  std::string text = std::string("letters \"") + c.letters + "\", words:";
  for (const char* w : c.words) text += std::string(" [") + w + "]";
  return text;
}

// argv holds exactly argc + 1 entries, the last null, so that a read beyond
// argv[argc] shows up under the address sanitizer.
void run_case(const Case& c) {
  SCOPED_TRACE(describe(c));
  std::vector<const char*> argv{"dllneeds"};
  argv.insert(argv.end(), c.words.begin(), c.words.end());
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  reset_scanner();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i + 1));
    const int result = next_option(argc, argv.data(), c.letters);
    EXPECT_EQ(result, c.steps[i].result);
    if (c.steps[i].arg == nullptr) {
      EXPECT_EQ(option_arg, nullptr);
    } else {
      ASSERT_NE(option_arg, nullptr);
      EXPECT_STREQ(option_arg, c.steps[i].arg);
    }
  }
  // Once exhausted, the scanner stays exhausted.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(next_option(argc, argv.data(), c.letters), -1);
    EXPECT_EQ(option_arg, nullptr);
  }
}

TEST(NextOption, CommandLines) {
  const Case cases[] = {
      {"dq", {}, {{-1, nullptr}}},
      {"dq", {"-dq", "a", "b"}, {{'d', nullptr}, {'q', nullptr}, {0, "a"}, {0, "b"}, {-1, nullptr}}},
      // A non-option argument does not end option processing.
      {"dq", {"a", "-d", "b"}, {{0, "a"}, {'d', nullptr}, {0, "b"}, {-1, nullptr}}},
      {"dq", {"-"}, {{0, "-"}, {-1, nullptr}}},
      {"dq", {""}, {{0, ""}, {-1, nullptr}}},
      // "--" is swallowed once; after it everything is an argument, a second "--" too.
      {"dq", {"--", "-d", "--", "-q"}, {{0, "-d"}, {0, "--"}, {0, "-q"}, {-1, nullptr}}},
      {"dq", {"-d", "--"}, {{'d', nullptr}, {-1, nullptr}}},
      {"dq", {"--d"}, {{0, "-d"}, {-1, nullptr}}},
      {"dq", {"---"}, {{0, "--"}, {-1, nullptr}}},
      // The letter behind an unknown one is still taken.
      {"dq", {"-dxq", "f"}, {{'d', nullptr}, {'?', nullptr}, {'q', nullptr}, {0, "f"}, {-1, nullptr}}},
      {"dq", {"-?"}, {{'?', nullptr}, {-1, nullptr}}},
      {"dq", {"-:"}, {{'?', nullptr}, {-1, nullptr}}},
      {"d:q", {"-:"}, {{'?', nullptr}, {-1, nullptr}}},
      // Letters that take an argument.
      {"o:d", {"-ofile", "x"}, {{'o', "file"}, {0, "x"}, {-1, nullptr}}},
      {"o:d", {"-do", "file", "x"}, {{'d', nullptr}, {'o', "file"}, {0, "x"}, {-1, nullptr}}},
      {"o:d", {"-o", "-d"}, {{'o', "-d"}, {-1, nullptr}}},
      {"o:d", {"-o", "--"}, {{'o', "--"}, {-1, nullptr}}},
      {"o:d", {"-odq"}, {{'o', "dq"}, {-1, nullptr}}},
      {"o:d", {"-d", "-o"}, {{'d', nullptr}, {'?', nullptr}, {-1, nullptr}}},
      // The first occurrence in the letters counts.
      {"dd:", {"-d", "x"}, {{'d', nullptr}, {0, "x"}, {-1, nullptr}}},
      // Letters come back as unsigned character values.
      {"\xe9", {"-\xe9"}, {{0xE9, nullptr}, {-1, nullptr}}},
  };
  for (const Case& c : cases) run_case(c);
}

TEST(NextOption, NoWordsAtAll) {
  reset_scanner();
  const char* argv[] = {nullptr};
  EXPECT_EQ(next_option(0, argv, "dq"), -1);
  EXPECT_EQ(next_option(0, argv, "dq"), -1);
}

TEST(NextOption, ArgumentsPointIntoTheWords) {
  reset_scanner();
  const char* argv[] = {"dllneeds", "--x", "-ofile", "plain", nullptr};
  EXPECT_EQ(next_option(4, argv, "o:"), 0);
  EXPECT_EQ(option_arg, argv[1] + 1);
  EXPECT_EQ(next_option(4, argv, "o:"), 'o');
  EXPECT_EQ(option_arg, argv[2] + 2);
  EXPECT_EQ(next_option(4, argv, "o:"), 0);
  EXPECT_EQ(option_arg, argv[3]);
}

TEST(NextOption, RestartClearsTheEndOfOptionsAndAnOpenWord) {
  reset_scanner();
  const char* argv[] = {"dllneeds", "--", "-d", nullptr};
  EXPECT_EQ(next_option(3, argv, "dq"), 0);
  EXPECT_EQ(options_ended, 1);
  arg_index = 0;
  EXPECT_EQ(next_option(3, argv, "dq"), 0);  // "--" again swallowed
  EXPECT_STREQ(option_arg, "-d");

  const char* argv2[] = {"dllneeds", "-dq", "-q", nullptr};
  reset_scanner();
  EXPECT_EQ(next_option(3, argv2, "dq"), 'd');  // the word -dq is left open
  arg_index = 0;
  EXPECT_EQ(next_option(3, argv2, "dq"), 'd');  // starts again at word 1
  EXPECT_EQ(next_option(3, argv2, "dq"), 'q');
  EXPECT_EQ(next_option(3, argv2, "dq"), 'q');
  EXPECT_EQ(next_option(3, argv2, "dq"), -1);
}

}  // namespace
