#!/bin/sh
# SPDX-License-Identifier: MIT
# build-sample.sh - rebuilds samples/sample.dll from samples/src with the
# LLVM tools (clang, lld-link, llvm-rc, llvm-dlltool).  The build runs in a
# temporary directory; the only file written here is samples/sample.dll.
# The link uses a fixed time stamp, so two runs give identical bytes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
src=$here/src
out=$here/sample.dll

CLANG=${CLANG:-clang}
LLD_LINK=${LLD_LINK:-lld-link}
LLVM_RC=${LLVM_RC:-llvm-rc}
LLVM_DLLTOOL=${LLVM_DLLTOOL:-llvm-dlltool}

# The header time stamp: 2020-09-13 12:26:40 UTC.  Without debug
# information the linker output depends on nothing else, so /Brepro is not
# used (it would replace this stamp with a hash of the image).
TIMESTAMP=1600000000

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

cp "$src/sample.c" "$src/sample.def" "$src/sample.rc" \
   "$src/kernel32.def" "$src/user32.def" "$src/ws2_32.def" "$tmp/"
cd "$tmp"

sh "$src/make-icon.sh" sample.ico

for module in kernel32 user32 ws2_32; do
    "$LLVM_DLLTOOL" -m i386 -k -d "$module.def" -l "$module.lib"
done

"$LLVM_RC" /no-preprocess /C 65001 /FO sample.res sample.rc

"$CLANG" --target=i686-pc-windows-msvc -ffreestanding -fno-builtin \
    -fno-stack-protector -mno-stack-arg-probe -fno-asynchronous-unwind-tables \
    -O1 -Wall -Wextra -c sample.c -o sample.obj

"$LLD_LINK" /nologo /dll /machine:x86 /entry:DllMain /nodefaultlib \
    /subsystem:windows /dynamicbase /timestamp:$TIMESTAMP /version:1.2 \
    /def:sample.def /export:sample_alloc=KERNEL32.HeapAlloc \
    /out:sample.dll /implib:sample.lib \
    sample.obj sample.res kernel32.lib user32.lib ws2_32.lib

cp sample.dll "$out"
