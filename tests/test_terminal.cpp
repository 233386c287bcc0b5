// SPDX-License-Identifier: MIT
// Text taken from the file is shown with its control characters as '?' when
// standard output is a terminal, and written unchanged to a file or a pipe.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image_builder.h"
#include "run_program.h"

namespace {

// Runs the program on a pseudo-terminal and returns what the terminal shows,
// with the terminal's "\r\n" line ends turned back into "\n".
std::string run_on_terminal(const std::string& program, const std::vector<std::string>& args) {
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return "<forkpty failed>";
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  std::string shown;
  char chunk[4096];
  for (ssize_t n; (n = ::read(master, chunk, sizeof chunk)) > 0;) shown.append(chunk, static_cast<std::size_t>(n));
  ::close(master);
  ::waitpid(child, nullptr, 0);
  for (std::size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.replace(at, 2, "\n");
  return shown;
}

TEST(Terminal, ControlCharactersFromTheFileShowAsQuestionMarks) {
  ImageBuilder image;
  // A section name with an escape sequence, a description string with a
  // newline, a C1 control in UTF-8 (U+009B, the one-byte CSI) and DEL.
  image.section("\x1b[2Jab", 0x1000, 0x200, 0x400, 0);
  image.put(0x300, {'o', 'n', 'e', '\n', 't', 'w', 'o', 0xC2, 0x9B, 'x', 0x7F, 0xC3, 0xA9, 0});
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_COPYRIGHT, 0x300, 13);
  const std::string path = image.write();

  const std::string shown = run_on_terminal(MODSURVEY_PATH, {path});
  EXPECT_NE(shown.find("\n\"?[2Jab\" (virt. Size/Address: 0x200)\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Description String \"one?two?x?\xC3\xA9\"\n"), std::string::npos) << shown;

  const std::string piped = run_modsurvey({path}).out;
  EXPECT_NE(piped.find("\n\"\x1b[2Jab\" (virt. Size/Address: 0x200)\n"), std::string::npos);
  EXPECT_NE(piped.find("Description String \"one\ntwo\xC2\x9Bx\x7F\xC3\xA9\"\n"), std::string::npos);
}

TEST(Terminal, NewlinesInNamesDoNotStartLinesOnATerminal) {
  // An import module and function name with a newline and an escape in them.
  ImageBuilder image;
  image.section(".idata", 0x1000, 0x200, 0x400, 0xC0000040);
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_IMPORT, 0x1000, 40);
  image.rva_put(0x1000, le32({0x1080, 0, 0, 0x1040, 0x1090}));
  image.rva_text(0x1040, "fake\nfrom \x1b[1m.dll");
  image.rva_put(0x1080, le32({0x10A0, 0}));
  image.rva_put(0x10A0, le16({3}));
  image.rva_text(0x10A2, "Run\nLine");
  const std::string path = image.write();

  for (const char* program : {MODSURVEY_PATH, DLLNEEDS_PATH}) {
    const std::string shown = run_on_terminal(program, {path});
    EXPECT_NE(shown.find("from \"fake?from ?[1m.dll\":\n"), std::string::npos) << program << shown;
    EXPECT_NE(shown.find("     3 Run?Line            "), std::string::npos) << program << shown;
  }
  EXPECT_NE(run_dllneeds({path}).out.find("\nfrom \"fake\nfrom \x1b[1m.dll\":\n"), std::string::npos);
}

TEST(Terminal, FileNamesAndRawC1BytesShowAsQuestionMarks) {
  // A file name with a newline that would forge a second "filename:" line,
  // and a section name with a raw 8-bit CSI (0x9B) beside a character whose
  // UTF-8 form holds the same byte as a continuation ("\u20AC" is E2 82 AC).
  ImageBuilder image;
  image.section("\x9B" "2J\xE2\x82\xAC", 0x1000, 0x200, 0x400, 0);
  image.put(0x300, {'a', 0x85, 'b', 0xE0, 0x9B, 'c', 0xC3, 0xA9, 0});
  image.directory(pe::IMAGE_DIRECTORY_ENTRY_COPYRIGHT, 0x300, 8);
  const std::string path = image.write("x\nfilename: forged\x9B.dll");
  const std::string shown_path = path.substr(0, path.size() - 23) + "x?filename: forged?.dll";

  const std::string shown = run_on_terminal(MODSURVEY_PATH, {path});
  EXPECT_EQ(shown.find("\nfilename: forged"), std::string::npos) << shown;
  EXPECT_EQ(shown.rfind("filename: " + shown_path + "\n", 0), 0u) << shown;
  EXPECT_NE(shown.find("\n\"?2J\xE2\x82\xAC\" (virt. Size/Address: 0x200)\n"), std::string::npos) << shown;
  // A lone continuation byte and one after a lead byte that cannot take it.
  EXPECT_NE(shown.find("Description String \"a?b\xE0?c\xC3\xA9\"\n"), std::string::npos) << shown;

  const std::string listed = run_on_terminal(DLLNEEDS_PATH, {"-d", path});
  EXPECT_EQ(listed.rfind("starting to process \"" + shown_path + "\"\n", 0), 0u) << listed;
  EXPECT_EQ(run_on_terminal(DLLNEEDS_PATH, {path}).rfind(shown_path + "\n", 0), 0u);

  // To a file the bytes are the file's and the name's.
  const std::string piped = run_modsurvey({path}).out;
  EXPECT_EQ(piped.rfind("filename: " + path + "\n", 0), 0u);
  EXPECT_NE(piped.find("Description String \"a\x85" "b\xE0\x9B" "c\xC3\xA9\"\n"), std::string::npos);
}

}  // namespace
