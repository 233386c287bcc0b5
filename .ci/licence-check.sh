#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: every source file (C and C++, CMake, scripts, Python, resource and
# module-definition files) names its licence in an SPDX line at its top: the
# first line, or the second behind a "#!" line.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
while IFS= read -r -d '' file; do
  case $file in
    *.cpp | *.h | *.c | *.rc | *.def | *.cmake | *.py | *.sh | */CMakeLists.txt | CMakeLists.txt | .ci/run) ;;
    *) continue ;;
  esac
  head -2 "$file" | grep -q 'SPDX-License-Identifier: MIT' || missing+=("$file")
done < <(git ls-files -z)
if ((${#missing[@]})); then
  printf 'no SPDX-License-Identifier line at the top: %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "every source file names its licence (SPDX-License-Identifier: MIT)"
