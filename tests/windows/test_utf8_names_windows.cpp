// SPDX-License-Identifier: MIT
// File names outside ASCII on Windows: UTF-8 on the command line, in the
// platform's file calls and directory search, in the report, as on Linux,
// and in the platform's version service that the version cross-check uses. The programs' manifest (and the test programs')
// makes UTF-8 the ANSI code page in which all of them meet.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "run_program.h"

namespace {

TEST(Utf8Names, AreOpenedSearchedAndPrintedAsUtf8) {
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
  const std::string dir = scratch_directory();
  const std::string name = "pr\xC3\xBC" "fung-\xE6\x97\xA5\xE6\x9C\xAC.dll";  // "prüfung-日本.dll"
  ASSERT_TRUE(CopyFileA(SAMPLES_DIR "/sample.dll", (dir + "/" + name).c_str(), FALSE));

  const RunResult direct = run_modsurvey({name}, dir);
  EXPECT_EQ(direct.status, 0);
  EXPECT_EQ(direct.out.substr(0, 10 + name.size() + 1), "filename: " + name + "\n");
  EXPECT_NE(direct.out.find("\nVersion Info:\nFile Version:    1.2.0.34\n"), std::string::npos);

  const RunResult found = run_modsurvey({"pr?fung-*"}, dir);
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out, direct.out);

  const RunResult platform_version = run_program(VERSION_REPORT_PLATFORM_PATH, {name}, dir);
  EXPECT_NE(platform_version.out.find("\nVersion Info:\nFile Version:    1.2.0.34\n"), std::string::npos);

  const RunResult imports = run_dllneeds({name}, dir);
  EXPECT_EQ(imports.status, 0);
  EXPECT_EQ(imports.out.substr(0, name.size() + 1), name + "\n");
}

}  // namespace
