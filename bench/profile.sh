#!/bin/sh
# SPDX-License-Identifier: MIT
# Counts the instructions of one run of a workload with callgrind and prints
# the functions that spend the most of them, then the share of a few groups
# of functions that the long tables go through (names' lengths, JSON strings
# and the rest of the JSON writer, the view's checks, the output buffer,
# resource languages, printf). Instruction counts are the same from run to
# run on a loaded machine, so a change to a hot path can be judged before and
# after by them.
#
#     bench/profile.sh [-b BUILD] [-n TOP] [-i] [-m | -p] WORKLOAD
#     bench/profile.sh [-b BUILD] [-n TOP] [-i] [-m | -p] -- COMMAND [ARG ...]
#
# WORKLOAD is one of exports, imports, resources, relocs, everything (each
# modsurvey -r over the image of bench/images/ of that shape: exports
# 65535x200000, imports 200x250, resources-wide, relocs-5m, everything),
# the same with -json appended (modsurvey -r --json), dllneeds and
# dllneeds-json (over imports 200x250), or typical (modsurvey -r over a DLL
# of the corpus cache, else of samples/). After --, any command.
#
# -b BUILD  the build tree (default: build-rel, else build); a build with
#           debugging information (RelWithDebInfo) names the source files too
# -n TOP    how many functions to print (default 10)
# -i        sort by inclusive counts (a function with all that it calls)
# -m        cache misses instead: callgrind's simulated caches, the functions
#           sorted by their misses of the last level on data reads
# -p        time instead: perf record over 20 runs, the kernel's share too
#           (perf's samples vary from run to run, instruction counts do not)
#
# The program's output goes to /dev/null; callgrind's file is kept in
# bench/build/callgrind.out.WORKLOAD for callgrind_annotate or kcachegrind.
# A function the compiler inlines counts to its caller, so a group that
# falls to 0 % after a change has been inlined, not made free.

set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=
top=10
inclusive=no
mode=instructions
while getopts b:n:imp option; do
    case $option in
        b) build=$OPTARG ;;
        n) top=$OPTARG ;;
        i) inclusive=yes ;;
        m) mode=misses ;;
        p) mode=perf ;;
        *) sed -n '11,12s/^# *//p' "$0" >&2; exit 2 ;;
    esac
done
# getopts takes the "--" that comes before a command: look whether it was there.
given_command=no
last=
if [ "$OPTIND" -gt 1 ]; then
    eval "last=\${$((OPTIND - 1))}"
    [ "$last" = -- ] && given_command=yes
fi
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '11,12s/^# *//p' "$0" >&2; exit 2; }
if [ -z "$build" ]; then
    build=$root/build-rel
    [ -x "$build/modsurvey" ] || build=$root/build
fi
[ $mode = perf ] || command -v valgrind >/dev/null || { echo "profile.sh: valgrind is not installed (Debian: apt-get install valgrind)" >&2; exit 2; }
modsurvey=$build/modsurvey
dllneeds=$build/dllneeds
images=$here/images
corpus=${CORPUS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pe32-corpus}/files

if [ $given_command = yes ]; then
    name="command"
else
    name=$1
    shift
    json=
    case $name in *-json) json=--json ;; esac
    case $name in
        exports|exports-json) set -- "$modsurvey" -r $json "$images/exports-65535x200000.dll" ;;
        imports|imports-json) set -- "$modsurvey" -r $json "$images/imports-200x250.dll" ;;
        resources|resources-json) set -- "$modsurvey" -r $json "$images/resources-wide.dll" ;;
        relocs|relocs-json) set -- "$modsurvey" -r $json "$images/relocs-5m.dll" ;;
        everything|everything-json) set -- "$modsurvey" -r $json "$images/everything.dll" ;;
        dllneeds|dllneeds-json) set -- "$dllneeds" $json "$images/imports-200x250.dll" ;;
        typical)
            file=$corpus/dotnet__clretwrc.dll
            [ -f "$file" ] || file=$root/samples/sample.dll
            set -- "$modsurvey" -r "$file" ;;
        *) echo "profile.sh: no workload '$name'" >&2; exit 2 ;;
    esac
    [ -x "$1" ] || { echo "profile.sh: $1 not found: build first" >&2; exit 2; }
    case $name in
        typical) ;;
        *) [ -f "$images/exports-65535x200000.dll" ] || python3 "$here/make_images.py" "$images" >/dev/null ;;
    esac
fi

mkdir -p "$here/build"
out=$here/build/callgrind.out.$name
echo "$*"

if [ $mode = perf ]; then
    # Time, not instructions: where the runs spend it, the kernel's part (the
    # page faults, the writes) included. Twenty runs give enough samples.
    command -v perf >/dev/null || { echo "profile.sh: perf is not installed (Debian: apt-get install linux-perf)" >&2; exit 2; }
    # The report goes to a tmpfs file, as in bench/floor.py, so that the
    # writes cost what they cost there.
    out=$here/build/perf.data.$name
    report=$(mktemp -p "$([ -d /dev/shm ] && echo /dev/shm || echo /tmp)" profile.XXXXXX)
    trap 'rm -f "$report"' EXIT
    # shellcheck disable=SC2016 # the loop's words are expanded by its own shell
    perf record -q -F 10000 -o "$out" -- sh -c 'report=$1; shift; i=0
        while [ $i -lt 20 ]; do "$@" >"$report" 2>/dev/null || :; i=$((i + 1)); done' sh "$report" "$@" \
        >/dev/null 2>"$out.log" || { cat "$out.log" >&2; exit 2; }
    echo "samples of 20 runs (perf record -F 10000), [k] in the kernel:"
    perf report -i "$out" --stdio --no-children --comm "$(basename "$1")" --percentage relative --sort symbol 2>/dev/null |
        grep '%' | grep -v '^#' | sed 's/[ -]*$//' | head -n "$top"
    exit 0
fi

events=Ir
options=
if [ $mode = misses ]; then
    # The last level's misses of data reads first, those of the first level
    # and the instructions beside them (a simulated cache of this machine's sizes).
    events=DLmr,D1mr,Ir
    options=--cache-sim=yes
fi
valgrind --tool=callgrind $options --callgrind-out-file="$out" "$@" >/dev/null 2>"$out.log" || {
    status=$?
    # The programs' own failures (255, 1) still leave a profile.
    [ -s "$out" ] || { cat "$out.log" >&2; exit $status; }
}
callgrind_annotate --auto=no --inclusive=$inclusive --threshold=100 --show=$events --sort=${events%%,*} "$out" |
    awk -v top="$top" -v inclusive="$inclusive" -v events="$events" '
    # Lines look like "1,928,000 ( 9.61%)  ???:text_length(unsigned char const*, unsigned long) [/path]",
    # one count and share for each event, the first the one sorted by.
    / PROGRAM TOTALS/ { total = $1; print events ": " $0; sub(/ *PROGRAM TOTALS/, ""); next }
    /^ *[0-9.][0-9,]* *\( *[0-9.]+%\)/ && total != "" {
        line = $0
        sub(/ \[[^]]*\]$/, "", line)
        sub(/\?\?\?:/, "", line)
        if (shown < top && line !~ /\(below main\)/) { print line; shown++ }
        count = $1; gsub(/,/, "", count)
        fname = line; sub(/^.*%\) +/, "", fname)
        if (fname ~ /text_length|memchr|strlen|strnlen/) group["names: text_length, memchr"] += count
        else if (fname ~ /string_body/) group["JSON strings: string_body"] += count
        else if (fname ~ /JsonWriter/) group["JSON writer, the rest: numbers, keys, containers"] += count
        else if (fname ~ /is_readable|read_u(8|16|32|64)|read_field|Region::/) group["view checks: is_readable, read_*"] += count
        else if (fname ~ /^out_|memcpy|memmove/) group["output buffer: out_*, memcpy"] += count
        else if (fname ~ /[Ll]ocale|[Ll]anguage|country/) group["resource languages: locale names"] += count
        else if (fname ~ /printf|_IO_/) group["printf"] += count
    }
    END {
        if (inclusive == "yes" || total == "") exit
        gsub(/,/, "", total)
        if (total == 0) exit
        split(events, first, ",")
        print "groups (their own " first[1] "):"
        for (name in group) printf "%6.2f %%  %s\n", 100 * group[name] / total, name | "sort -rn"
    }'
