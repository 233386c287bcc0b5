#!/bin/sh
# SPDX-License-Identifier: MIT
# build-sample-mingw.sh - rebuilds samples/sample-mingw.dll from
# samples/src/mingw with the i686 mingw-w64 cross tools (gcc, windres,
# dlltool; Debian package gcc-mingw-w64-i686).  The build runs in a
# temporary directory; the only file written here is
# samples/sample-mingw.dll.  The header time stamp is left 0 and the
# image is stripped, so two runs give identical bytes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
src=$here/src/mingw
out=$here/sample-mingw.dll

PREFIX=${PREFIX:-i686-w64-mingw32-}
CC=${CC:-${PREFIX}gcc}
WINDRES=${WINDRES:-${PREFIX}windres}
DLLTOOL=${DLLTOOL:-${PREFIX}dlltool}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

cp "$src/sample-mingw.c" "$src/sample-mingw.def" "$src/sample-mingw.rc" \
   "$src/kernel32.def" "$src/oleaut32.def" "$tmp/"
cd "$tmp"

for module in kernel32 oleaut32; do
    "$DLLTOOL" -k -d "$module.def" -l "lib$module.a"
done

"$WINDRES" -c 65001 -O coff -i sample-mingw.rc -o sample-mingw.res.o

"$CC" -O2 -ffreestanding -fno-builtin -fno-asynchronous-unwind-tables \
    -fno-ident -Wall -Wextra -c sample-mingw.c -o sample-mingw.o

"$CC" -shared -nostdlib -s -o sample-mingw.dll \
    sample-mingw.o sample-mingw.res.o sample-mingw.def \
    -L. -lkernel32 -loleaut32 \
    -Wl,--no-insert-timestamp -Wl,-e,_DllMain@12 \
    -Wl,--image-base,0x64000000 -Wl,--dynamicbase -Wl,--nxcompat \
    -Wl,--major-image-version,3 -Wl,--minor-image-version,1

cp sample-mingw.dll "$out"
