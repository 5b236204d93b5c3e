#!/usr/bin/env bash
# scripts/bench-goals: a figure on the wrong side of its goal, a missing ratio, an update that did
# not complete, or no figure at all fails the run; figures within their goals pass it.
set -uo pipefail
check=$1
failures=0
cases=0
expect() {  # expect EXIT_CODE DESCRIPTION < lines
  local want=$1 what=$2 got
  cases=$((cases + 1))
  "$check" >/dev/null
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $what: exit $got, expected $want"
    failures=$((failures + 1))
  fi
}
expect 0 "figures within their goals" <<'LINES'
transfer efficiency uart-fifo-16 @115200        0.976  goal >= 0.95  ratio 1.03
idle gap p99        uart-fifo-16 @115200        0.270 ms  goal <= 0.5 ms  ratio 0.54
update cpu time (virtual clock) whole            3.20 ms  goal <= 20 ms  ratio 0.16
LINES
expect 1 "an efficiency below its goal" <<'LINES'
transfer efficiency uart-no-fifo @115200        0.909  goal >= 0.95  ratio 0.96
idle gap p99        uart-no-fifo @115200        0.270 ms  goal <= 0.5 ms  ratio 0.54
LINES
expect 1 "a gap above its goal" <<'LINES'
transfer efficiency usb-16ms @115200            0.990  goal >= 0.95  ratio 1.04
idle gap p99        usb-16ms @115200            3.100 ms  goal <= 0.5 ms  ratio 6.20
LINES
expect 1 "an update that did not complete" <<'LINES'
program: the whole update did not complete
peak memory, update / bare window         1.10 x  goal <= 1.3 x  ratio 0.85  (1 KiB / 1 KiB)
LINES
expect 1 "a figure without its ratio" <<'LINES'
cpu share in the restart wait           0.100 %  goal <= 0.5 %
LINES
expect 1 "no figure at all" <<'LINES'
LINES
echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
