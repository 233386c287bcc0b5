// SPDX-License-Identifier: MIT
// Cuts one directory's report out of modsurvey's whole output.
#pragma once

#include <string>

// The text after the first line `announcement` (e.g. "Import Directory\n")
// up to `end`, by default the "\nVersion Info:" line that follows every
// file's report (a later section's lines begin with "\n\"" and its name). Returns
// "<announcement missing>" when there is no such line, so that a comparison
// with the expected text fails and shows why.
inline std::string report_part(const std::string& out, const std::string& announcement,
                               const std::string& end = "\nVersion Info:") {
  const std::size_t start = out.find(announcement);
  if (start == std::string::npos) return "<announcement missing>";
  const std::size_t from = start + announcement.size();
  const std::size_t stop = out.find(end, from);
  return out.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
}
