#!/usr/bin/env bash
# The Windows window program under Wine on a virtual X screen, from its distributable zip: it
# starts on Qt's windows platform plugin, shows the start-up question and, after Enter, the main
# window with its Japanese texts. Saves a picture of each (the question's with "-question" before
# the extension). Needs xvfb, xdotool, netpbm, unzip and wine.
# Usage: gui_wine_smoke.sh ZIP PNG
set -euo pipefail
zip=$(realpath "$1")
out=$(realpath -m "$2")
question_out=${out%.png}-question.png
work=$(mktemp -d /tmp/verup-wine-gui.XXXXXX)
# shellcheck source=wine_screen.sh
. "$(dirname "$0")/wine_screen.sh"
verup_pid=
cleanup() {
  if [ -n "$verup_pid" ]; then kill "$verup_pid" 2>/dev/null || true; wait "$verup_pid" 2>/dev/null || true; fi
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  screen_stop
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; cat "$work/verup.log" >&2 2>/dev/null || true; exit 1; }

screen_start "$work" || fail "Xvfb did not start"

# A fresh prefix: no Japanese font of Windows in it, so the program must fall back to its own.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
unzip -q "$zip" -d "$work/app"
program=$(find "$work/app" -name verup.exe | head -n 1)
[ -n "$program" ] || fail "no verup.exe in $zip"

# Wine's loaddll channel names every library the program loads: the platform plugin among them.
WINEDEBUG=+loaddll wine "$program" >"$work/verup.log" 2>&1 &
verup_pid=$!

question=$(timeout 60 xdotool search --sync --limit 1 --name 'ご確認下さい') ||
  fail "the start-up question never appeared"
sleep 2
screen_snap "$question_out"
grep -qi 'Loaded.*qwindows\.dll' "$work/verup.log" ||
  fail "the windows platform plugin was not loaded"
xdotool windowfocus --sync "$question" key Return
timeout 60 xdotool search --sync --limit 1 --onlyvisible --name 'バージョンアップ' >/dev/null ||
  fail "the main window never appeared"
sleep 2
screen_snap "$out"
kill -0 "$verup_pid" 2>/dev/null || fail "verup.exe ended"
echo "PASS: verup.exe showed the start-up question and its main window under Wine"
