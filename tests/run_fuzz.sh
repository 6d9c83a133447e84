#!/usr/bin/env bash
# Runs every fuzz target of BUILD for a bounded time, as many at once as there are
# cores, all of them within about SECONDS seconds and each for at most MOST seconds:
#   bash tests/run_fuzz.sh BUILD [SECONDS [MOST]]
# Each starts from its kept seeds in tests/fuzz_corpus/TARGET and writes what it adds
# into BUILD/fuzz_corpus/TARGET, and what it finds into BUILD/fuzz_findings. Fails when
# any target finds anything.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1
budget=${2:-200}
most=${3:-$budget}
targets=(command_line name_list standard_input date path match search_pattern dosattrib command walk)
cores=$(nproc)
rounds=$(( (${#targets[@]} + cores - 1) / cores ))
seconds=$(( budget / rounds ))
[ "$seconds" -gt "$most" ] && seconds=$most
mkdir -p "$build/fuzz_findings"
passed=0
failed=0
for ((start = 0; start < ${#targets[@]}; start += cores)); do
  pids=()
  names=()
  for t in "${targets[@]:start:cores}"; do
    mkdir -p "$build/fuzz_corpus/$t"
    "$build/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz_findings/$t-" \
      "$build/fuzz_corpus/$t" "tests/fuzz_corpus/$t" >"$build/fuzz_findings/$t.log" 2>&1 &
    pids+=($!)
    names+=("$t")
  done
  for i in "${!pids[@]}"; do
    t=${names[$i]}
    if wait "${pids[$i]}"; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz_findings/$t.log")
      echo "fuzz $t: ${runs:-?} inputs in ${seconds}s, nothing found"
      passed=$((passed + 1))
    else
      echo "fuzz $t: FOUND something (inputs in $build/fuzz_findings/$t-*):"
      grep -a -v '^    #\|^INFO:\|^#' "$build/fuzz_findings/$t.log" | tail -40
      failed=$((failed + 1))
    fi
  done
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
