#!/bin/sh
# SPDX-License-Identifier: MIT
# build-sample.sh [x86|x64|arm64] - rebuilds a sample image from samples/src
# with the LLVM tools (clang, lld-link, llvm-rc, llvm-dlltool):
#   x86 (the default)  samples/sample.dll        PE32, i386
#   x64                samples/sample64.dll      PE32+, x86-64
#   arm64              samples/sample-arm64.dll  PE32+, ARM64
# The build runs in a temporary directory; the only file written here is the
# sample. The link uses a fixed time stamp, so two runs give identical bytes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
src=$here/src
arch=${1:-x86}

case $arch in
  x86) target=i686-pc-windows-msvc; machine=x86; dlltool_machine=i386; out=$here/sample.dll ;;
  x64) target=x86_64-pc-windows-msvc; machine=x64; dlltool_machine=i386:x86-64; out=$here/sample64.dll ;;
  arm64) target=aarch64-pc-windows-msvc; machine=arm64; dlltool_machine=arm64; out=$here/sample-arm64.dll ;;
  *) echo "usage: build-sample.sh [x86|x64|arm64]" >&2; exit 2 ;;
esac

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
    if [ "$arch" = x86 ]; then
        "$LLVM_DLLTOOL" -m "$dlltool_machine" -k -d "$module.def" -l "$module.lib"
    else
        # The 64-bit calling conventions decorate no names: drop the "@n"
        # that stands behind the x86 names (the ordinals stay).
        sed 's/^\( *[A-Za-z_][A-Za-z0-9_]*\)@[0-9]*/\1/' "$module.def" > "$module.64.def"
        "$LLVM_DLLTOOL" -m "$dlltool_machine" -d "$module.64.def" -l "$module.lib"
    fi
done

"$LLVM_RC" /no-preprocess /C 65001 /FO sample.res sample.rc

"$CLANG" --target=$target -ffreestanding -fno-builtin \
    -fno-stack-protector -mno-stack-arg-probe -fno-asynchronous-unwind-tables \
    -O1 -Wall -Wextra -c sample.c -o sample.obj

"$LLD_LINK" /nologo /dll /machine:$machine /entry:DllMain /nodefaultlib \
    /subsystem:windows /dynamicbase /timestamp:$TIMESTAMP /version:1.2 \
    /def:sample.def /export:sample_alloc=KERNEL32.HeapAlloc \
    /out:sample.dll /implib:sample.lib \
    sample.obj sample.res kernel32.lib user32.lib ws2_32.lib

cp sample.dll "$out"
