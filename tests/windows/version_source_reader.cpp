// SPDX-License-Identifier: MIT
// version_source.h for the project's reader, which reads the mapped view.
#include "version_source.h"

void version_source_file(const char*) {}
