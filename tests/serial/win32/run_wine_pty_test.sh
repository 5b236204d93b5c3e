#!/bin/sh
# Runs the Windows port's test on Wine's own serial emulation: verup-sim (a Linux build of it)
# serves a simulated adapter on a pseudo-terminal, the pseudo-terminal is mapped as a COM port in
# Wine's registry (a link in the prefix's dosdevices folder alone is rewritten when Wine starts),
# and the test program talks to the simulator through it.
#   run_wine_pty_test.sh VERUP_SIM TEST_EXE [PORT]
# PORT is the COM port the mapping makes (COM7). WINEPREFIX chooses the prefix as for Wine.
set -eu
# shellcheck source=../../windows/wine_port_map.sh
. "$(dirname "$0")/../../windows/wine_port_map.sh"
sim=$1
exe=$2
port=${3:-COM7}
prefix=${WINEPREFIX:-$HOME/.wine}
[ -f "$prefix/system.reg" ] || wineboot -i >/dev/null 2>&1
out=$(mktemp -d)
"$sim" >"$out/sim.out" 2>"$out/sim.err" &
sim_pid=$!
cleanup() {
  # The mapping goes first: no later program may open the port once the pseudo-terminal is gone.
  wine_park_port "$port"
  # Wine's server holds the pseudo-terminal a while after the test; closing its other end first
  # would hang it up under the server.
  wineserver -w 2>/dev/null || true
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT
device=
for _ in $(seq 100); do
  device=$(head -n 1 "$out/sim.out" 2>/dev/null || true)
  [ -n "$device" ] && break
  sleep 0.1
done
if [ -z "$device" ]; then
  echo "verup-sim printed no device" >&2
  cat "$out/sim.err" >&2
  exit 1
fi
export WINEPREFIX="$prefix"
wine_map_port "$port" "$device"
status=0
VERUP_WINE_PTY_PORT=$port wine "$exe" || status=$?
exit "$status"
