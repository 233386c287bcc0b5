// SPDX-License-Identifier: MIT
// The zero descriptor that ends the delay-load table. The descriptors of
// dlltool's delay-load import libraries go into .text$2; the linker sorts
// this one right after them.
__attribute__((section(".text$2z"), used, aligned(4))) static const unsigned int delay_table_end[8];
