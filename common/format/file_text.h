// SPDX-License-Identifier: MIT
// A text of the inspected file as a walk hands it to a printer: bytes that
// the walk has already bounded against the view, and how many of them to
// write. A printer writes them as they are (out_file_text, file_text_member)
// and never reads past `length`.
#pragma once

#include <cstddef>

struct FileText {
  const char* bytes = nullptr;
  std::size_t length = 0;
};
