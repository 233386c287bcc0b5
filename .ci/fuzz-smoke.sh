#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI smoke step: builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for about 30 seconds on the
# committed seeds and the sample images alone. Any finding (crash, leak,
# timeout, out-of-memory) fails the step; slow units are listed, not failed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-$PWD/build-fuzz-ci}"
rm -rf "$build/corpus" "$build/findings"
BUILD="$build" SEEDS_ONLY=1 fuzz/run.sh all "${FUZZ_SECONDS:-30}" 1
