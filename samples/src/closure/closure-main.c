// SPDX-License-Identifier: MIT
// The program of the closure sample: it imports from a DLL of its own that
// forwards one function to a second DLL, from a DLL that lacks one of the
// functions it is linked against, and from a delay-loaded DLL that it calls
// only when asked ("closure-main d").
#include <stdio.h>

int a_hello(void);      // fwd-a.dll
int a_forwarded(void);  // fwd-a.dll, forwarded to fwd-b.dll
int c_present(void);    // part-c.dll
int c_gone(void);       // not in part-c.dll
int d_late(void);       // late-d.dll, delay-loaded

int main(int argc, char** argv) {
  int sum = a_hello() + a_forwarded() + c_present();
  if (argc > 1 && argv[1][0] == 'd') sum += d_late();
  if (argc > 1 && argv[1][0] == 'x') sum += c_gone();
  printf("%d\n", sum);
  return 0;
}
