// SPDX-License-Identifier: MIT
// For the version cross-check's two report programs: the file whose version
// information is reported next. The platform's version service reads it by
// this name; the project's reader reads the view and needs no name.
#pragma once

void version_source_file(const char* name);
