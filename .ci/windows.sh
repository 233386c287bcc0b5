#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI, the Windows build: install the cross compiler, Wine and GoogleTest's
# sources when missing, build with the windows preset and run its test suite
# under Wine, compare what the .exe files print with what the Linux programs
# in build/ print on the samples and the images of the test suite, and build
# and check the ZIP. Run after the Linux suites (.ci/run), from any folder.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix wine64 googletest python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  start=$SECONDS
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
  echo "installed in $((SECONDS - start)) s"
fi

wine_run=(cmake/wine-run.sh --prefix build-windows/wineprefix)
# Whatever happens, no wineserver or Wine process outlives this script.
trap '"${wine_run[@]}" --stop' EXIT

echo "== Windows build, test suite under Wine"
start=$SECONDS
cmake --workflow --preset test-windows
echo "Windows build and test suite: $((SECONDS - start)) s"

echo "== Windows programs against the Linux programs"
start=$SECONDS
python3 windows/same-output.py --linux build --windows build-windows samples tests
echo "comparison: $((SECONDS - start)) s"

echo "== dllneeds -R against the modules that Wine loads"
python3 tests/closure_wine.py build/dllneeds cmake/wine-run.sh build-windows/dllneeds.exe

echo "== the ZIP"
rm -f build-windows/pe32-survey-*-win64.zip
(cd build-windows && cpack -G ZIP >/dev/null)
zip=$(ls build-windows/pe32-survey-*-win64.zip)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"; "${wine_run[@]}" --stop' EXIT
listing=$(python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    z.extractall(sys.argv[2])
    print(" ".join(sorted(n.split("/", 1)[1] for n in z.namelist() if not n.endswith("/"))))' "$zip" "$unpacked")
if [ "$listing" != "LICENSE.txt README.txt dllneeds.exe modsurvey.exe" ]; then
  echo "unexpected contents of $zip: $listing" >&2
  exit 1
fi
for program in modsurvey dllneeds; do
  # The packaged (stripped) program prints what the one in the build tree prints.
  packaged=$(ls "$unpacked"/*/"$program.exe")
  if ! cmp -s <("${wine_run[@]}" "$packaged" samples/sample.dll) \
              <("${wine_run[@]}" "build-windows/$program.exe" samples/sample.dll); then
    echo "the packaged $program.exe does not print what build-windows/$program.exe prints" >&2
    exit 1
  fi
done
echo "$zip: $(stat -c %s "$zip") bytes: $listing"
