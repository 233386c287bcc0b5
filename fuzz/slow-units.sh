#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tells, for each slow unit that fuzzing kept, whether the time goes into
# output: runs the ordinary build's program on it (modsurvey -r for the
# modsurvey targets, dllneeds -d for the dllneeds ones) and prints input
# bytes, output bytes, seconds and output megabytes per second. A unit whose
# report is written at full speed is large output, not a hang; one that
# writes little for its time is a lead.
#
#   fuzz/slow-units.sh [FINDINGS_DIR [BUILD_DIR]]   (default build-fuzz/findings, build)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
findings="${1:-$root/build-fuzz/findings}"
build="${2:-$root/build}"
printf '%-60s %10s %12s %8s %8s\n' unit input output seconds MB/s
for unit in "$findings"/*/slow-unit-*; do
  [[ -f "$unit" ]] || continue
  case "$(basename "$(dirname "$unit")")" in
    dllneeds_*) command=("$build/dllneeds" -d "$unit") ;;
    *) command=("$build/modsurvey" -r "$unit") ;;
  esac
  start=$(date +%s.%N)
  output=$(timeout 60 "${command[@]}" 2>/dev/null | wc -c)
  end=$(date +%s.%N)
  awk -v u="${unit#"$findings"/}" -v i="$(stat -c %s "$unit")" -v o="$output" -v s="$start" -v e="$end" \
    'BEGIN { t = e - s; printf "%-60s %10d %12d %8.2f %8.1f\n", u, i, o, t, (t > 0 ? o / t / 1e6 : 0) }'
done
