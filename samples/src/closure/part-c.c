// SPDX-License-Identifier: MIT
// part-c.dll: the program is linked against c_present and c_gone
// (part-c.def), but the DLL gives only c_present.
__declspec(dllexport) int c_present(void) { return 4; }
