#!/usr/bin/env bash
# The Windows installer under Wine, as a person or an IT department installs it: an older
# version (made from the same files with make_msi.sh) installed silently, then this one over it,
# which must replace it; every Start menu shortcut's target there; the installed window program
# starting up to its start-up question on a virtual X screen; then a silent uninstall, after
# which nothing of it is left: no files, no shortcuts, no entry in the list of installed
# programs, no registry key, no cached package. Wine here runs 64-bit programs only, as the MSI
# is. Needs wine, msitools, wixl, xvfb, xdotool, netpbm and binutils.
# Usage: msi_wine_test.sh MSI TREE
#   TREE: the installed tree the MSI was made from (build/windows/installed)
set -euo pipefail
msi=$(realpath "$1")
tree=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
make_msi=$here/../../packaging/windows/make_msi.sh
work=$(mktemp -d /tmp/verup-wine-msi.XXXXXX)
# shellcheck source=wine_screen.sh
. "$here/wine_screen.sh"
verup_pid=
cleanup() {
  if [ -n "$verup_pid" ]; then kill "$verup_pid" 2>/dev/null || true; wait "$verup_pid" 2>/dev/null || true; fi
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  screen_stop
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

# A prefix of the test's own; Wine's menu builder stays off, so that nothing of the test reaches
# the desktop menus of the machine that runs it.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"
wineboot -i >/dev/null 2>&1 || true
wineserver -w
drive_c=$WINEPREFIX/drive_c
product_name="ISDN TA バージョンアップ ユーティリティ"
version=$(msiinfo export "$msi" Property | sed -n 's/^ProductVersion\t//p' | tr -d '\r')
installed="$drive_c/Program Files/verup"

# The list of installed programs as name=version lines (the registry export is UTF-16).
installed_programs() {
  wineserver -w
  wine reg export 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' "$work/uninstall.reg" /y \
    >/dev/null 2>&1 || return 0
  iconv -f UTF-16LE -t UTF-8 "$work/uninstall.reg" | tr -d '\r' |
    awk -F '"' '/^\[/ { name = ""; version = "" }
                /^"DisplayName"=/ { name = $4 }
                /^"DisplayVersion"=/ { version = $4 }
                name != "" && version != "" { print name "=" version; name = ""; version = "" }'
}
# Every .lnk file of the Start menus, all users' and the user's.
shortcuts() {
  find "$drive_c/ProgramData/Microsoft/Windows/Start Menu" \
       "$drive_c"/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu" -name '*.lnk' 2>/dev/null ||
    true
}
cached_packages() {
  { find "$drive_c/windows/Installer" -name '*.msi' 2>/dev/null || true; } | sort
}
msiexec() {
  local code=0
  timeout 120 wine msiexec "$@" /qn >"$work/msiexec.log" 2>&1 || code=$?
  wineserver -w
  return "$code"
}

programs_before=$(installed_programs)
packages_before=$(cached_packages)

# An older version first, with the same files: the new one must take its place.
"$make_msi" "$tree" 0.9.0 "$work/older.msi" 2>/dev/null || fail "cannot make the older MSI"
msiexec /i "$(winepath -w "$work/older.msi")" || fail "the older version did not install"
grep -qx "$product_name=0.9.0" <<<"$(installed_programs)" || fail "the older version is not listed"

msiexec /i "$(winepath -w "$msi")" || fail "msiexec /i ended with $?: $(cat "$work/msiexec.log")"
listed=$(installed_programs | grep -F "$product_name=" || true)
[ "$listed" = "$product_name=$version" ] ||
  fail "installed programs should list this version alone, they list: $listed"
pass "installed over 0.9.0, listed once as \"$product_name\" $version"
[ -f "$installed/verup.exe" ] && [ -f "$installed/verup-cli.exe" ] ||
  fail "the programs are not in $installed"
[ -f "$installed/licenses/README.txt" ] || fail "no licences in $installed"

# Each shortcut's target: the path in its link information, as the shell follows it.
mapfile -t links < <(shortcuts | grep -F "/$product_name/")
[ "${#links[@]}" -eq 3 ] || fail "expected 3 shortcuts in the Start menu folder, found: ${links[*]:-none}"
window_program=
restore_link=
for link in "${links[@]}"; do
  target=$(strings -n 6 "$link" | grep -m 1 -iE '^[a-z]:\\.*\.exe$' || true)
  [ -n "$target" ] || fail "no target in $link"
  target_unix=$(winepath -u "$target" 2>/dev/null)
  [ -f "$target_unix" ] || fail "$(basename "$link"): its target $target does not exist"
  pass "$(basename "$link") -> $target"
  if [[ $target == *\\verup.exe ]]; then
    # The arguments are kept in UTF-16.
    if strings -e l "$link" | grep -qx -- '--restore-settings'; then
      restore_link=$link
    else
      window_program=$target_unix
    fi
  fi
done
[ -n "$window_program" ] || fail "no shortcut starts verup.exe"
[[ $(basename "$restore_link") == 設定値の書き戻し.lnk ]] ||
  fail "no shortcut 設定値の書き戻し starts verup.exe --restore-settings: ${restore_link:-none}"
pass "設定値の書き戻し.lnk -> verup.exe --restore-settings"

# The installed window program starts from where the shortcut points: its start-up question.
screen_start "$work" || fail "Xvfb did not start"
(cd "$(dirname "$window_program")" && exec wine "$window_program") >"$work/verup.log" 2>&1 &
verup_pid=$!
timeout 60 xdotool search --sync --limit 1 --name 'ご確認下さい' >/dev/null ||
  fail "the installed program showed no start-up question: $(tail -n 5 "$work/verup.log")"
pass "the installed verup.exe asked its start-up question"
kill "$verup_pid" 2>/dev/null || true
wait "$verup_pid" 2>/dev/null || true
verup_pid=
# The restore window, as its shortcut starts it (beside the window program, which it does not
# wait for).
(cd "$(dirname "$window_program")" && exec wine "$window_program" --restore-settings) \
  >"$work/restore.log" 2>&1 &
verup_pid=$!
timeout 60 xdotool search --sync --limit 1 --name '設定値の書き戻し' >/dev/null ||
  fail "verup.exe --restore-settings showed no restore window: $(tail -n 5 "$work/restore.log")"
pass "the installed verup.exe --restore-settings opened the restore window"
kill "$verup_pid" 2>/dev/null || true
wait "$verup_pid" 2>/dev/null || true
verup_pid=
wineserver -k 2>/dev/null || true
wineserver -w

msiexec /x "$(winepath -w "$msi")" || fail "msiexec /x ended with $?: $(cat "$work/msiexec.log")"
left=$(find "$installed" 2>/dev/null || true)
[ -z "$left" ] || fail "left after uninstalling: $left"
left=$(shortcuts | grep -F "$product_name" || true)
[ -z "$left" ] || fail "shortcuts left: $left"
find "$drive_c" -type d -name "$product_name" | grep -q . && fail "the Start menu folder is left"
[ "$(installed_programs)" = "$programs_before" ] ||
  fail "installed programs differ from before: $(installed_programs)"
wine reg query 'HKLM\Software\verup' >/dev/null 2>&1 && fail "HKLM\\Software\\verup is left"
[ "$(cached_packages)" = "$packages_before" ] || fail "cached packages left: $(cached_packages)"
pass "uninstalled: no files, shortcuts, list entry, registry key or cached package left"
echo "PASS: the MSI installs over an older version, starts the program and uninstalls cleanly"
