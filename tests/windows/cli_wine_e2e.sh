#!/usr/bin/env bash
# verup-cli.exe under Wine against verup-sim on a pseudo-terminal that Wine's registry maps as
# COM1. Wine's serial emulation on a pseudo-terminal moves bytes both ways, but reports no modem
# lines and no line events (GetCommModemStatus fails, WaitCommEvent returns at once with nothing),
# so the Windows port runs here in the mode it keeps for such devices.
# Usage: cli_wine_e2e.sh CASE VERUP_CLI_EXE VERUP_SIM VERUP_MKIMAGE
#   CASE: update | japanese-path | silent | refused-line | second-copy
# Needs WINEPREFIX (made on first use) and, for the MinGW runtime DLLs, WINEPATH.
set -euo pipefail

case_name=$1 cli_exe=$2 sim=$3 mkimage=$4
# shellcheck source=wine_port_map.sh
. "$(dirname "$0")/wine_port_map.sh"
work=$(mktemp -d /tmp/verup-wine-e2e.XXXXXX)
sim_pid=""
cleanup() {
  # COM1 must not stay pointed at a pseudo-terminal that another program may get next.
  wine_park_port COM1
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL ($case_name): $*" >&2; for f in "$work"/*.txt "$work"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done; exit 1; }

export WINEDEBUG=${WINEDEBUG:--all}
wineboot -i >/dev/null 2>&1 || true

# Starts the simulated adapter with the given options and maps COM1 to its pseudo-terminal.
start_adapter() {
  "$sim" --exit-after-complete --report "$work/report.txt" --body-out "$work/body.bin" \
         --lines-out "$work/lines.bin" "$@" >"$work/port" 2>"$work/sim.log" &
  sim_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  local port
  port=$(head -n 1 "$work/port")
  [ -c "$port" ] || fail "the simulator printed no device: '$port'"
  wine_map_port COM1 "$port" || fail "cannot map COM1 to $port"
}

# Runs verup-cli.exe on COM1 with the image; leaves its exit code in $code.
run_cli() {
  local image_unix=$1; shift
  local image_win
  image_win=$(winepath -w "$image_unix" 2>/dev/null)
  set +e
  timeout 300 wine "$cli_exe" --port COM1 --yes "$@" "$image_win" \
    >"$work/cli-out.txt" 2>"$work/cli-err.txt" </dev/null
  code=$?
  set -e
}

make_image() {
  local path=$1
  mkdir -p "$(dirname "$path")"
  "$mkimage" --version 2.01 --body-size 4096 -o "$path" >/dev/null
}

expect_code() {
  [ "$code" -eq "$1" ] || fail "exit code $code, expected $1"
}

# The adapter holds exactly the image's body and the settings written back and stored.
expect_update_done() {
  local image=$1
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
  cmp -s <(tail -c +25 "$image") "$work/body.bin" || fail "the body the adapter received differs"
  grep -q 'AT&W' "$work/lines.bin" || fail "the settings were not stored"
}

case "$case_name" in
  update)
    make_image "$work/KX550V201.BIN"
    start_adapter --new-version 2.01 --load-restart 2000
    run_cli "$work/KX550V201.BIN"
    expect_code 0
    expect_update_done "$work/KX550V201.BIN"
    grep -q "完了" "$work/cli-out.txt" "$work/cli-err.txt" || fail "no completion message"
    ;;
  japanese-path)
    image="$work/ファームウェア/KX550V201.BIN"
    make_image "$image"
    start_adapter --new-version 2.01 --load-restart 2000
    run_cli "$image" --log "$(winepath -w "$work")\\記録.log"
    expect_code 0
    expect_update_done "$image"
    grep -q 'ATE0Q0V1' "$work/記録.log" || fail "the log under a Japanese name holds no dialogue"
    ;;
  refused-line)
    make_image "$work/KX550V201.BIN"
    start_adapter --new-version 2.01 --load-restart 2000 --refuse-line 1
    run_cli "$work/KX550V201.BIN" --save-settings "$(winepath -w "$work")\\settings.txt"
    expect_code 10
    [ -s "$work/settings.txt" ] || fail "the settings listing was not saved"
    ;;
  silent)
    # Nothing ever comes back: the response timer ends the session, the port does not spin.
    make_image "$work/KX550V201.BIN"
    start_adapter --no-echo --silent first-command
    run_cli "$work/KX550V201.BIN"
    expect_code 11
    grep -q "TAからの応答がありません。" "$work/cli-err.txt" "$work/cli-out.txt" ||
      fail "no 'no answer' message"
    ;;
  second-copy)
    # While one copy updates, a second one of the same user is refused.
    make_image "$work/KX550V201.BIN"
    start_adapter --verbose
    image_win=$(winepath -w "$work/KX550V201.BIN" 2>/dev/null)
    wine "$cli_exe" --port COM1 --yes "$image_win" >/dev/null 2>&1 </dev/null &
    first=$!
    # The first copy holds the lock once its session has begun, that is, once the adapter has
    # heard from it; the adapter's restart then keeps it busy for half a minute.
    for _ in $(seq 600); do grep -q 'ATE0Q0V1' "$work/sim.log" && break; sleep 0.1; done
    grep -q 'ATE0Q0V1' "$work/sim.log" || fail "the first copy never reached the adapter"
    set +e
    timeout 60 wine "$cli_exe" --port COM1 --yes "$image_win" \
      >"$work/cli-out.txt" 2>"$work/cli-err.txt" </dev/null
    code=$?
    set -e
    kill "$first" 2>/dev/null || true
    wait "$first" 2>/dev/null || true
    expect_code 3
    ;;
  *)
    echo "unknown case: $case_name" >&2
    exit 2
    ;;
esac
echo "PASS ($case_name)"
