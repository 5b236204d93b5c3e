#!/usr/bin/env bash
# Run as root inside a Debian root where the verup package has just been installed: the
# programs start, verup-cli updates the simulated adapter from the installed tools, the desktop
# entry and icon are where the menu looks, and what the window program loads at run time is
# there.
set -euo pipefail
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
pass() { echo "ok: $*"; }

help=$(verup-cli --help) && [[ $help == Usage:\ verup-cli* ]] && pass "verup-cli --help" ||
  fail "verup-cli --help: $help"
verup-sim --help >/dev/null && pass "verup-sim --help" || fail "verup-sim --help"
# The installed Japanese catalog is found where the system's gettext looks.
help=$(LC_ALL=C.UTF-8 LANGUAGE=ja verup-cli --help) && [[ $help == 使い方:\ verup-cli* ]] &&
  pass "verup-cli --help in Japanese" || fail "verup-cli --help in Japanese: ${help:0:200}"

# A whole update over the simulator's pseudo-terminal, with short adapter waits.
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
verup-mkimage --model KX550 --version 2.01 --body-size 4096 -o "$work/KX550V201.BIN" >/dev/null
verup-sim --new-version 2.01 --load-restart 1000 --erase-pace 20 --exit-after-complete \
  --report "$work/report" >"$work/port" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
if [ -s "$work/port" ]; then
  code=0
  timeout 120 verup-cli --yes --port "$(head -n 1 "$work/port")" "$work/KX550V201.BIN" \
    >"$work/cli.out" 2>"$work/cli.err" || code=$?
  if [ "$code" = 0 ]; then
    pass "verup-cli updated the simulated adapter (exit code 0)"
  else
    fail "verup-cli against verup-sim: exit code $code"
    tail -n 20 "$work/cli.out" "$work/cli.err" "$work/sim.log" >&2
  fi
else
  fail "verup-sim printed no port"
  cat "$work/sim.log" >&2
fi

# The menu finds applications in /usr/share/applications and their icons in hicolor.
entry=/usr/share/applications/verup.desktop
if [ -f "$entry" ]; then
  pass "desktop entry $entry"
  program=$(sed -n 's/^Exec=//p' "$entry" | cut -d ' ' -f 1)
  command -v "$program" >/dev/null && pass "Exec= program '$program' on PATH" ||
    fail "Exec= program '$program' not on PATH"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  for file in /usr/share/icons/hicolor/scalable/apps/"$icon".svg \
              /usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/"$icon".png; do
    [ -s "$file" ] || fail "icon $file missing"
  done
  pass "icon '$icon' in hicolor"
else
  fail "no desktop entry at $entry"
fi
restore_entry=/usr/share/applications/verup-restore.desktop
if grep -qx 'Exec=verup --restore-settings %f' "$restore_entry" 2>/dev/null; then
  pass "desktop entry $restore_entry opens the restore window"
else
  fail "no desktop entry for the restore window at $restore_entry"
fi
for page in verup verup-cli verup-sim verup-mkimage; do
  [ -s "/usr/share/man/man1/$page.1.gz" ] || fail "manual page $page.1.gz missing"
done
[ -s /usr/share/man/ja/man1/verup-cli.1.gz ] || fail "Japanese manual page verup-cli.1.gz missing"

# What Qt loads by name and the binary does not link: the platform plugins, Qt's Japanese
# texts and the IPA face the windows ask for.
plugins=/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms
for plugin in libqxcb.so libqoffscreen.so; do
  [ -f "$plugins/$plugin" ] && pass "platform plugin $plugin" || fail "no $plugins/$plugin"
done
[ -f /usr/share/qt6/translations/qtbase_ja.qm ] && pass "qtbase_ja.qm" || fail "no qtbase_ja.qm"
ls /usr/share/fonts/*/*/ipagp.ttf >/dev/null 2>&1 && pass "IPAPGothic font" ||
  fail "no IPAPGothic font file"

# Both programs keep the machine awake through logind with libdbus: the package must bring it.
# (There is no system bus in this root: the update above went through without the hold.)
# ldd's whole output first: grep -q leaving the pipe early fails it under pipefail.
for program in /usr/bin/verup /usr/bin/verup-cli; do
  libraries=$(ldd "$program")
  [[ $libraries == *"libdbus-1.so.3 => /"* ]] && pass "$program finds libdbus-1" ||
    fail "$program does not find libdbus-1: $(grep dbus <<<"$libraries")"
done
depends=$(dpkg-query -W -f='${Depends}' verup)
[[ $depends == *libdbus-1-3* ]] && pass "Depends: libdbus-1-3" || fail "no libdbus-1-3 in Depends: $depends"

# The window program comes up on the offscreen platform and stays up at its first question.
code=0
QT_QPA_PLATFORM=offscreen timeout 5 verup >"$work/verup.log" 2>&1 || code=$?
if [ "$code" = 124 ]; then
  pass "verup started (offscreen) and waited at its start-up question"
else
  fail "verup ended with $code on the offscreen platform"
  cat "$work/verup.log" >&2
fi
exit "$failed"
