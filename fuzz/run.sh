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

# Level 9 keeps about 1 GB resident and obtains single tables of 1 GiB.
options=(-max_total_time="$seconds" -timeout=120 -rss_limit_mb=4096 -malloc_limit_mb=2048 -print_final_stats=1
         -dict=fuzz/vorlix.dict)
# The longest input per target: every byte an extraction or a round trip
# decodes costs tens of microseconds in each model set under the sanitizers,
# so those inputs are kept short (longer seeds are cut).
declare -A max_len=([header]=4096 [extract]=512 [round_trip]=512 [image_models]=2048 [planted_links]=4096)
failed=0
for target in header extract round_trip image_models planted_links; do
  mkdir -p "$scratch/$target/new" "$scratch/$target/artifacts"
  echo "== $target: ${seconds}s"
  if "$build/fuzz/${target}_fuzzer" "${options[@]}" -max_len="${max_len[$target]}" \
       -artifact_prefix="$scratch/$target/artifacts/" \
       "$scratch/$target/new" "fuzz/corpus/$target" >"$scratch/$target/log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$scratch/$target/log"
  else
    failed=1
    tail -n 60 "$scratch/$target/log"
    echo "$target: fault found; inputs in $scratch/$target/artifacts"
  fi
done
if [ "$failed" -eq 0 ] && [ $# -lt 3 ]; then rm -rf "$scratch"; fi
exit "$failed"
