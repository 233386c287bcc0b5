// SPDX-License-Identifier: MIT
// fwd-a.dll: one function of its own; a_forwarded is a forwarder to
// fwd-b.dll (fwd-a.def).
int a_hello(void) { return 1; }
