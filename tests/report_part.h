// SPDX-License-Identifier: MIT
// Cuts parts out of modsurvey's whole output, for comparing them with the
// expected text. Expected texts show every blank as it is printed.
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

// The report of one file after its "filename:" line, up to the "Version
// Info:" line that follows it.
inline std::string image_report(const std::string& out) {
  const std::size_t start = out.find('\n') + 1;
  const std::size_t end = out.find("\nVersion Info:\n");
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
