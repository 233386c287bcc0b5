// SPDX-License-Identifier: MIT
// late-d.dll: imported by the program through the delay-load table.
__declspec(dllexport) int d_late(void) { return 8; }
