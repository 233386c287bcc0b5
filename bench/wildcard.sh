#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times modsurvey's expansion of wildcard patterns over a folder of 100,000
# names, with patterns that make a backtracking matcher slow:
#
#   bench/wildcard.sh [BUILD ...]     (default: build)
#
# the pattern of 131,000 '*' (matches every name), the same followed by a
# character that no name ends with (matches none), and one '*' followed by
# 200 'a' and a 'b' over names of 200 'a' and a number. The names are empty
# files, so the run ends at the first name found ("(mapping failed)"): the
# time is the listing and the matching. Each figure is the median of 5 runs.
set -euo pipefail
cd "$(dirname "$0")/.."
builds=()
for b in "${@:-build}"; do builds+=("$(realpath "$b")"); done
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

echo "making 100,000 names in $folder"
python3 - "$folder" <<'PY'
import os, sys
folder = sys.argv[1]
for i in range(50000):
    open(os.path.join(folder, "file%05d.dll" % i), "w").close()
    open(os.path.join(folder, "a" * 200 + "%05d" % i), "w").close()
PY

stars=$(printf '%*s' 131000 '' | tr ' ' '*')
as=$(printf '%*s' 200 '' | tr ' ' 'a')
patterns=("$stars" "${stars}Q" "*${as}b")
labels=("131,000 '*'" "131,000 '*' then Q" "'*', 200 'a', 'b'")

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for build in "${builds[@]}"; do
  for i in "${!patterns[@]}"; do
    times=()
    for run in 1 2 3 4 5; do
      start=$(date +%s%N)
      (cd "$folder" && "$build/modsurvey" "${patterns[$i]}" >/dev/null 2>&1) || true
      end=$(date +%s%N)
      times+=("$(((end - start) / 1000))")
    done
    us=$(printf '%s\n' "${times[@]}" | median)
    printf '%s: %-22s %10.3f s\n' "$build" "${labels[$i]}" "$(awk -v us="$us" 'BEGIN { print us / 1e6 }')"
  done
done
