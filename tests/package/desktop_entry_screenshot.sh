#!/usr/bin/env bash
# Run as root inside the package's test root, with xvfb, xauth, netpbm and xdotool installed:
# starts the window program as the menu would, from the desktop entry's Exec= line with an image
# file for %f, on a virtual X screen, and saves two pictures of the screen: the start-up
# question (PNG with "-question" before its extension) and, after Enter, the main window with
# the image chosen (PNG).
# Usage: desktop_entry_screenshot.sh PNG
set -euo pipefail
out=$1
question_out=${out%.png}-question.png
work=$(mktemp -d)
xvfb_pid=
verup_pid=
cleanup() {
  if [ -n "$verup_pid" ]; then kill "$verup_pid" 2>/dev/null || true; wait "$verup_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb keeps its screen in an XWD file in -fbdir: the picture needs no X client.
mkdir "$work/fb"
Xvfb :7 -screen 0 1024x768x24 -fbdir "$work/fb" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -S /tmp/.X11-unix/X7 ] && break
  sleep 0.1
done
[ -S /tmp/.X11-unix/X7 ] || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:7

verup-mkimage --model KX550 --version 2.01 --body-size 4096 -o "$work/KX550V201.BIN" >/dev/null
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/verup.desktop)
command_line=${exec_line//%f/$work/KX550V201.BIN}
echo "starting from the desktop entry: $command_line"
# shellcheck disable=SC2086  # the Exec= line is split into words as the menu splits it
$command_line >"$work/verup.log" 2>&1 &
verup_pid=$!

snap() {  # the screen as it is now, to PNG
  xwdtopnm "$work/fb/Xvfb_screen0" 2>/dev/null | pnmtopng >"$1"
  echo "saved $1"
}
# No window manager: the window under the pointer has the keyboard; focus it directly.
question=$(timeout 30 xdotool search --sync --limit 1 --name 'ご確認下さい') ||
  { echo "the start-up question never appeared" >&2; cat "$work/verup.log" >&2; exit 1; }
sleep 1   # let it finish drawing
snap "$question_out"
xdotool windowfocus --sync "$question" key Return
timeout 30 xdotool search --sync --limit 1 --onlyvisible --name 'バージョンアップ' >/dev/null ||
  { echo "the main window never appeared" >&2; cat "$work/verup.log" >&2; exit 1; }
sleep 1
snap "$out"
kill -0 "$verup_pid" || { echo "verup ended" >&2; cat "$work/verup.log" >&2; exit 1; }
