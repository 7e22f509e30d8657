#!/usr/bin/env bash
# One shard of the in-process tests under Wine, as CTest runs it from the build directory
# (GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX pick the shard):
#   wine_shard.sh PROGRAM NAME
# The tests' report goes to standard output and NAME.xml; what Wine itself prints goes to
# NAME.wine.log, shown when the shard fails. A start that printed nothing and left no report,
# so that Wine never ran the program, is made once more, and wine-restarts.log in the build
# directory says so. A program that ran is never started again, whatever its tests did.
set -uo pipefail
program=$1 name=$2
log=$name.wine.log
: >"$log"
for attempt in 1 2; do
  rm -f "$name.xml"
  output=$(mktemp)
  # setarch -R: without address randomisation, or the loader's heap can sit on the page every
  # Windows program needs, and Wine ends at once (README, Development).
  setarch -R wine "$program" --gtest_output="xml:$name.xml" 2>>"$log" | tee "$output"
  code=${PIPESTATUS[0]}
  printed=$(wc -c <"$output")
  rm -f "$output"
  if [[ -e $name.xml ]]; then
    ((code == 0)) && exit 0
  elif ((attempt == 1 && printed == 0)); then
    note="$name: Wine did not run $(basename "$program") (exit $code, no output, no report);"
    note+=" starting it once more"
    echo "$note" | tee -a wine-restarts.log
    echo "--- above: the start that Wine did not run (exit $code)" >>"$log"
    continue
  else
    # Even a clean exit is no pass without the report: Wine can end a program early.
    echo "$name: $(basename "$program") ended with $code and wrote no report"
    ((code == 0)) && code=1
  fi
  if [[ -s $log ]]; then
    echo "--- what Wine printed ($PWD/$log):"
    cat "$log"
  fi
  exit "$code"
done
