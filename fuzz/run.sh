#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the fuzz targets: fuzz/run.sh TARGET|all SECONDS [WORKERS]
#
# Builds the fuzzers in build-fuzz/ (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) when needed, then runs each target for SECONDS,
# all of them at once for "all", WORKERS processes per target (default 2).
# Inputs: the committed seeds in fuzz/seeds/TARGET, the sample images, and the
# real images in $CORPUS_CACHE/files when that cache exists. New inputs
# collect in build-fuzz/corpus/TARGET; findings (crash-, leak-, timeout-,
# oom- files) and slow units (slow-unit-, over 2 seconds) in
# build-fuzz/findings/TARGET. Prints per target the executions, the coverage
# (edges and features of the inputs it has then) and the findings and slow
# units of this run, and ends with status 1 when there are findings. A slow
# unit is a lead, not a failure: see fuzz/slow-units.sh, which tells whether
# its time follows its output.
#
# Environment: BUILD (the build directory, default build-fuzz), SEEDS_ONLY=1
# (use the committed seeds and samples only), FUZZ_FLAGS (more libFuzzer flags),
# CORPUS_CACHE (the cache folder of the corpus fetch script, default
# ${XDG_CACHE_HOME:-$HOME/.cache}/pe32-corpus; its images are in files/).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
targets=(modsurvey_report dllneeds_listing version_reader modsurvey_args dllneeds_options dllneeds_closure file_list signature_parser)

usage() { echo "usage: fuzz/run.sh TARGET|all SECONDS [WORKERS]   (targets: ${targets[*]})" >&2; exit 2; }
(($# >= 2)) || usage
which="$1" seconds="$2" workers="${3:-2}"
[[ "$seconds" =~ ^[0-9]+$ && "$workers" =~ ^[0-9]+$ ]] || usage
if [[ "$which" == all ]]; then
  selected=("${targets[@]}")
else
  [[ " ${targets[*]} " == *" $which "* ]] || usage
  selected=("$which")
fi

build="${BUILD:-$root/build-fuzz}"
cc="${CC:-clang}" cxx="${CXX:-clang++}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root/fuzz" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null || exit 1
fi
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || { tail -30 "$build/build.log"; exit 1; }

cache="${CORPUS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pe32-corpus}/files"
image_target() { [[ "$1" == modsurvey_report || "$1" == dllneeds_listing || "$1" == version_reader || "$1" == dllneeds_closure ]]; }

run_dir="$build/runs/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$run_dir"
for t in "${selected[@]}"; do
  corpus="$build/corpus/$t" findings="$build/findings/$t" logs="$run_dir/$t"
  mkdir -p "$corpus" "$findings" "$logs"
  inputs=("$corpus" "$root/fuzz/seeds/$t")
  dictionary=()
  if image_target "$t"; then
    dictionary=(-dict="$root/fuzz/pe32.dict")
    inputs+=("$root/samples")
    [[ -d "$cache" && -z "${SEEDS_ONLY:-}" ]] && inputs+=("$cache")
  fi
  # Image inputs up to 128 KiB: longer real images are cut there when loaded
  # (a cut image is a good input too), and runs stay fast. modsurvey's report
  # takes 32 KiB: a damaged image can make its output grow with the square of
  # its size (every section that holds a directory reports it again), and
  # long runs of such inputs would slow it to a few executions a second.
  case "$t" in
    modsurvey_report) max_len=32768 ;;
    dllneeds_listing | version_reader | dllneeds_closure) max_len=131072 ;;
    *) max_len=4096 ;;
  esac
  echo "$max_len" >"$logs/max_len"
  echo "${inputs[*]}" >"$logs/inputs"
  (
    cd "$logs" || exit 1
    # Fork mode: WORKERS child processes at a time, each fuzzing for a while
    # and handing its new inputs back; a finding is kept and fuzzing goes on
    # until SECONDS are up.
    "$build/fuzz_$t" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -report_slow_units=2 -max_len="$max_len" \
      -artifact_prefix="$findings/" "${dictionary[@]}" ${FUZZ_FLAGS:-} "${inputs[@]}" >"$logs/fuzz.log" 2>&1
  ) &
done
wait

status=0
printf '%-18s %14s %8s %8s %9s %6s\n' target executions cov ft findings slow
for t in "${selected[@]}"; do
  logs="$run_dir/$t" findings="$build/findings/$t"
  # Executions: the fork mode's last status line, "#EXECUTIONS: cov: ...".
  line=$(grep -E '^#[0-9]+: cov: ' "$logs/fuzz.log" 2>/dev/null | tail -1)
  executions=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$line")
  # Coverage: edges (cov) and features (ft) of everything the target has now,
  # as one pass over the inputs reports them ("INITED cov: N ft: N").
  line=$(cd "$logs" && "$build/fuzz_$t" -runs=0 -max_len="$(cat "$logs/max_len")" $(cat "$logs/inputs") 2>&1 |
    grep -E 'INITED cov: ' | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line") ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")
  executions=${executions:-0} cov=${cov:-0} ft=${ft:-0}
  found=$(find "$findings" -maxdepth 1 -type f -newer "$run_dir" \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  slow=$(find "$findings" -maxdepth 1 -type f -newer "$run_dir" -name 'slow-unit-*' | wc -l)
  ((found > 0)) && status=1
  printf '%-18s %14s %8s %8s %9s %6s\n' "$t" "$executions" "$cov" "$ft" "$found" "$slow"
  find "$findings" -maxdepth 1 -type f -newer "$run_dir" -printf '    %p\n' | head -20
done
echo "logs: $run_dir"
exit $status
