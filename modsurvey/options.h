// SPDX-License-Identifier: MIT
// The options of modsurvey's command line that change what the reports
// print, set by the command line (modsurvey.cpp) and read by the reports.
#pragma once

// Set by "-r": list base relocations entry by entry (the files named after it).
extern int show_relocations;
// Set by "-a": the text report ends with the Analysis block.
extern int show_analysis;
// Set by "--hashes": the fields that read every byte of the file (digests,
// Authenticode hash, entropies, PE checksum).
extern int show_hashes;
