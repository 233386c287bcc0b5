// SPDX-License-Identifier: MIT
#include "command_line.h"

// Hands the command line to modsurvey_main and returns its exit status.
int main(int argc, char** argv) { return modsurvey_main(argc, argv); }
