#!/usr/bin/env bash
# Runs both programs under valgrind memcheck over the two sample images and
# the real images in ~/.cache/pe32-corpus/files (when that cache exists):
# modsurvey with and without -r, dllneeds quiet and verbose. Any memcheck
# error fails the run (exit status 1); the programs' own exit statuses do not
# matter here (a damaged file ends with 255).
#
#   fuzz/valgrind.sh [BUILD_DIR]     (default: build/, built when missing)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
if [[ ! -x "$build/modsurvey" || ! -x "$build/dllneeds" ]]; then
  cmake -S "$root" -B "$build" >/dev/null && cmake --build "$build" -j"$(nproc)" --target modsurvey dllneeds >/dev/null ||
    exit 1
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

files=("$root/samples/sample.dll" "$root/samples/sample-mingw.dll")
cache="$HOME/.cache/pe32-corpus/files"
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
