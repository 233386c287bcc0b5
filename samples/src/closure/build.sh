#!/bin/sh
# SPDX-License-Identifier: MIT
# build.sh OUT: builds the closure sample into the folder OUT with the
# x86-64 MinGW-w64 cross compiler: closure-main.exe, fwd-a.dll (forwards
# a_forwarded to fwd-b.dll), fwd-b.dll, part-c.dll (without c_gone, which
# the program imports) and late-d.dll (delay-loaded by the program).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$1
CC=${CC:-x86_64-w64-mingw32-gcc}
DLLTOOL=${DLLTOOL:-x86_64-w64-mingw32-dlltool}
mkdir -p "$out"
cd "$out"
"$CC" -shared -o fwd-b.dll "$here/fwd-b.c"
"$CC" -shared -o fwd-a.dll "$here/fwd-a.c" "$here/fwd-a.def"
"$CC" -shared -o part-c.dll "$here/part-c.c"
"$CC" -shared -o late-d.dll "$here/late-d.c"
# Import libraries from the lists the program is linked against: part-c's
# names c_gone, which part-c.dll does not give; late-d's is delay-loaded.
"$DLLTOOL" -d "$here/fwd-a-import.def" -l libfwd-a.a
"$DLLTOOL" -d "$here/part-c.def" -l libpart-c.a
"$DLLTOOL" -d "$here/late-d.def" -y liblate-d.a
"$CC" -o closure-main.exe "$here/closure-main.c" "$here/delay-end.c" -L. -lfwd-a -lpart-c -llate-d
# GNU ld leaves the delay-load directory entry empty: it is set to the
# descriptors afterwards.
NM=${NM:-x86_64-w64-mingw32-nm}
table=$("$NM" closure-main.exe | awk '/ __DELAY_IMPORT_DESCRIPTOR_/ { print $1; exit }')
python3 "$here/set-delay-directory.py" closure-main.exe "$table"
rm -f libfwd-a.a libpart-c.a liblate-d.a
