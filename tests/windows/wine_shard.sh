#!/usr/bin/env bash
# One shard of the in-process tests under Wine, as CTest runs it from the build directory
# (GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX pick the shard):
#   wine_shard.sh PROGRAM NAME
# The tests' report goes to standard output and NAME.xml; what Wine itself prints goes to
# NAME.wine.log, shown only when the shard fails. A start that printed nothing and left no
# report, so that Wine never ran the program, is made once more, and wine-restarts.log in the
# build directory says so. A program that ran is never started again, whatever its tests did.
set -uo pipefail
program=$1 name=$2
log=$name.wine.log
: >"$log"
for attempt in 1 2; do
  rm -f "$name.xml"
  output=$(mktemp)
  wine "$program" --gtest_output="xml:$name.xml" 2>>"$log" | tee "$output"
  code=${PIPESTATUS[0]}
  printed=$(wc -c <"$output")
  rm -f "$output"
  ((code == 0)) && exit 0
  if ((attempt == 1 && printed == 0)) && [[ ! -e $name.xml ]]; then
    note="$name: Wine did not run $(basename "$program") (exit $code, no output, no report);"
    note+=" starting it once more"
    echo "$note" | tee -a wine-restarts.log
    echo "--- attempt 1 ended (exit $code)" >>"$log"
    continue
  fi
  echo "--- what Wine printed ($PWD/$log):"
  cat "$log"
  exit "$code"
done
