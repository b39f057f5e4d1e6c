#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target for a bounded time on its seed corpus and fails if
# any target reports a fault. New inputs and crash artifacts go to a scratch
# directory, never into fuzz/corpus.
#
# usage: fuzz/run.sh SECONDS_PER_TARGET [BUILD_DIR] [SCRATCH_DIR]
#   BUILD_DIR defaults to build/fuzz (the fuzz preset), SCRATCH_DIR to a
#   fresh temporary directory that is kept when a target fails.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS_PER_TARGET [BUILD_DIR] [SCRATCH_DIR]}
build=${2:-build/fuzz}
scratch=${3:-$(mktemp -d)}

# Level 9 with full-size tables keeps about 1 GB resident and obtains single
# tables of 1 GiB.
options=(-timeout=120 -rss_limit_mb=4096 -malloc_limit_mb=2048 -print_final_stats=1 -dict=fuzz/vorlix.dict)
# The longest input per target: every byte an extraction or a round trip
# decodes costs tens of microseconds in each model set under the sanitizers,
# so those inputs are kept short (longer seeds are cut).
declare -A max_len=([header]=4096 [extract]=64 [round_trip]=64 [image_models]=1024 [planted_links]=4096 [trailer]=4096 [streaming]=16386)
# The targets with models run scaled tables for five sixths of their time
# and full-size tables (VORLIX_FUZZ_TABLES=full) for the rest.
declare -A models=([extract]=1 [round_trip]=1 [image_models]=1 [planted_links]=1)
failed=0
# run TARGET TABLES SECONDS
run() {
  local target=$1 tables=$2 time=$3 out="$scratch/$1/$2"
  mkdir -p "$out/new" "$out/artifacts"
  echo "== $target, $tables tables: ${time}s"
  if VORLIX_FUZZ_TABLES=$tables "$build/fuzz/${target}_fuzzer" "${options[@]}" -max_total_time="$time" \
       -max_len="${max_len[$target]}" -artifact_prefix="$out/artifacts/" \
       "$out/new" "fuzz/corpus/$target" >"$out/log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$out/log"
  else
    failed=1
    tail -n 60 "$out/log"
    echo "$target ($tables tables): fault found; inputs in $out/artifacts"
  fi
}
for target in header extract round_trip image_models planted_links trailer streaming; do
  if [ -n "${models[$target]:-}" ]; then
    full=$(( seconds / 6 > 0 ? seconds / 6 : 1 ))
    run "$target" scaled $(( seconds - full > 0 ? seconds - full : 1 ))
    run "$target" full "$full"
  else
    run "$target" scaled "$seconds"
  fi
done
if [ "$failed" -eq 0 ] && [ $# -lt 3 ]; then rm -rf "$scratch"; fi
exit "$failed"
