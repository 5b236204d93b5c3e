# Sourced by the Wine tests of the window program: a virtual X screen for it (Xvfb, on a display
# it finds free) and pictures of that screen. Needs xvfb and netpbm; the caller's EXIT trap calls
# screen_stop.

screen_pid=
screen_fb=

# screen_start FOLDER: starts the screen, its frame buffer in FOLDER; sets DISPLAY.
screen_start() {
  screen_fb=$1/fb
  mkdir -p "$screen_fb"
  local display_file=$1/display
  Xvfb -displayfd 3 -screen 0 1024x768x24 -fbdir "$screen_fb" -nolisten tcp \
    3>"$display_file" >"$1/xvfb.log" 2>&1 &
  screen_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$display_file")"
}

screen_stop() {
  if [ -n "$screen_pid" ]; then
    kill "$screen_pid" 2>/dev/null || true
    wait "$screen_pid" 2>/dev/null || true
    screen_pid=
  fi
}

# screen_snap PNG: the screen as it is now, cropped to the windows on the black root window.
screen_snap() {
  xwdtopnm "$screen_fb/Xvfb_screen0" 2>/dev/null | pnmcrop -black 2>/dev/null | pnmtopng >"$1"
  echo "saved $1"
}
