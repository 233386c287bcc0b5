#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs both programs under valgrind memcheck over the two sample images, the
# hostile inputs of the test suite (tests/data/regress) and the real images in
# $CORPUS_CACHE/files (when that cache exists; CORPUS_CACHE defaults to
# ${XDG_CACHE_HOME:-$HOME/.cache}/pe32-corpus, as for the corpus fetch script):
# modsurvey with and without -r, dllneeds quiet and verbose. Any memcheck
# error fails the run (exit status 1); the programs' own exit statuses do not
# matter here (a damaged file ends with 255).
#
#   fuzz/valgrind.sh [BUILD_DIR]     (default: build-fuzz-valgrind/)
#
# The programs are linked dynamically here (PE32_STATIC_PROGRAMS=OFF): in a
# statically linked program memcheck cannot replace malloc and reports the C
# library's own start-up as errors.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-fuzz-valgrind}"
if [[ -z "${1:-}" ]]; then
  cmake -S "$root" -B "$build" -DPE32_TESTS=OFF -DPE32_STATIC_PROGRAMS=OFF >/dev/null &&
    cmake --build "$build" -j"$(nproc)" --target modsurvey dllneeds >/dev/null || exit 1
fi
for program in modsurvey dllneeds; do
  if ! ldd "$build/$program" >/dev/null 2>&1; then
    echo "$build/$program is not a dynamically linked program (configure with -DPE32_STATIC_PROGRAMS=OFF)" >&2
    exit 1
  fi
done
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

files=("$root/samples/sample.dll" "$root/samples/sample-mingw.dll" "$root"/tests/data/regress/*)
cache="${CORPUS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pe32-corpus}/files"
if [[ -d "$cache" ]]; then
  while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$cache" -maxdepth 1 -type f -print0 | sort -z)
fi

log="$(mktemp -d)"
trap 'rm -rf "$log"' EXIT
failed=0 runs=0
check() {  # check NAME COMMAND...
  local name="$1"
  shift
  runs=$((runs + 1))
  valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    --log-file="$log/vg.txt" "$@" >/dev/null 2>&1
  local status=$?
  if ((status == 1)) || grep -q 'ERROR SUMMARY: [1-9]' "$log/vg.txt"; then
    failed=$((failed + 1))
    echo "memcheck errors: $name"
    grep -E '^==[0-9]+== ' "$log/vg.txt" | head -40
  fi
}
for f in "${files[@]}"; do
  base="$(basename "$f")"
  check "modsurvey $base" "$build/modsurvey" "$f"
  check "modsurvey -r $base" "$build/modsurvey" -r "$f"
  check "dllneeds $base" "$build/dllneeds" "$f"
  check "dllneeds -d $base" "$build/dllneeds" -d "$f"
done
echo "valgrind memcheck: $runs runs over ${#files[@]} files, $failed with errors"
((failed == 0))
