#!/bin/sh
# SPDX-License-Identifier: MIT
# Times modsurvey on export-heavy images.
#
# usage: bench/exports/run.sh [MODSURVEY] [RUNS]
#   MODSURVEY  the program to time (default: build/modsurvey of this tree)
#   RUNS       runs per image (default 5); the best and the median are shown
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../../build/modsurvey}
runs=${2:-5}
images=$(mktemp -d)
trap 'rm -rf "$images"' EXIT
python3 "$here/make_images.py" "$images" >/dev/null

printf '%-20s %10s %10s %12s\n' image best_ms median_ms output_bytes
for image in exports_20000.dll exports_60000.dll exports_wide.dll; do
  times=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    "$program" "$images/$image" >"$images/out.txt"
    end=$(date +%s%N)
    times="$times $(( (end - start) / 1000 ))"
    i=$((i + 1))
  done
  sorted=$(printf '%s\n' $times | sort -n)
  best=$(printf '%s\n' "$sorted" | head -n 1)
  median=$(printf '%s\n' "$sorted" | sed -n "$(( (runs + 1) / 2 ))p")
  awk -v image="$image" -v best="$best" -v median="$median" -v bytes="$(wc -c <"$images/out.txt")" \
    'BEGIN { printf "%-20s %10.1f %10.1f %12d\n", image, best / 1000, median / 1000, bytes }'
done
