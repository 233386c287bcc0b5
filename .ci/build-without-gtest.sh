#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: the programs build where GoogleTest is missing. Configures a scratch
# tree with the plain commands (no presets), with find_package(GTest) made to
# fail as on a machine without libgtest-dev, and checks that the configure
# step says the tests are skipped and how to get them, that both programs are
# built and run, that no test is built, and that a build that asks for the
# tests (PE32_TESTS=ON, as the test presets do) stops with a clear message.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "build without GoogleTest: $*" >&2; exit 1; }

echo "== build without GoogleTest"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake -S . -B "$scratch/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; fail "configure failed"; }
grep -q 'GoogleTest was not found: the programs are built, the tests are skipped' "$scratch/configure.log" ||
  fail "configure did not say that the tests are skipped"
grep -q 'apt-get install libgtest-dev' "$scratch/configure.log" || fail "configure did not say how to get the tests"
cmake --build "$scratch/build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$scratch/build.log" 2>&1 || { tail -30 "$scratch/build.log" >&2; fail "build failed"; }
for program in modsurvey dllneeds; do
  [[ -x $scratch/build/$program ]] || fail "$program was not built"
  "$scratch/build/$program" --version >/dev/null || fail "$program --version failed"
done
"$scratch/build/modsurvey" samples/sample.dll >/dev/null || fail "modsurvey failed on the sample"
[[ ! -e $scratch/build/tests ]] || fail "tests were built without GoogleTest"

if cmake -S . -B "$scratch/required" -DPE32_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/required.log" 2>&1; then
  fail "PE32_TESTS=ON configured without GoogleTest"
fi
grep -q 'The test suite needs GoogleTest' "$scratch/required.log" || fail "PE32_TESTS=ON failed without saying why"
echo "the programs build without GoogleTest; the test build asks for it"
