// SPDX-License-Identifier: MIT
// dllneeds' command line, for the program's main and the fuzz targets.
#pragma once

// Runs dllneeds on its command line and returns the exit status.
int dllneeds_main(int argc, char* argv[]);
