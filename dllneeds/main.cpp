// SPDX-License-Identifier: MIT
#include "dllneeds.h"

// Passes the command line unchanged to dllneeds_main, whose result becomes the process's exit
// code.
int main(int argc, char* argv[]) { return dllneeds_main(argc, argv); }
