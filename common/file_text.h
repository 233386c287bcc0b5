// SPDX-License-Identifier: MIT
// A text of the inspected file as a walk hands it to a printer: where its
// bytes begin and how many belong to it. The walk has measured it against
// the view, so a printer may read all `length` bytes and no more.
#pragma once

#include <cstddef>

struct FileText {
  const char* bytes = nullptr;
  std::size_t length = 0;
};
