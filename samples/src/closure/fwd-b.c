// SPDX-License-Identifier: MIT
// fwd-b.dll: the target of fwd-a.dll's forwarder.
__declspec(dllexport) int b_real(void) { return 2; }
