// SPDX-License-Identifier: MIT
// The texts of the platform layer, the same on every platform: the Windows
// layer turns its error codes into the errno values of the same meaning
// first, so both builds give the same reasons.
#include <cstring>

#include "platform.h"

namespace platform {

const char* error_text(int error) {
  switch (error) {
    case error_not_regular_file: return "not a regular file";
    case error_empty_file: return "empty file";
    default: return std::strerror(error);
  }
}

}  // namespace platform
