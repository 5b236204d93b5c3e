#!/usr/bin/env bash
# What `cmake --install` puts under the prefix: exactly the files the package is meant to hold
# (the programs, desktop entry, icons and manual pages; nothing of the tests), a desktop entry
# that validates and names an installed program and icon, icons of the size their folder says,
# and manual pages that decompress.
# Usage: install_tree_test.sh BUILD_DIR EXPECTED_FILE_LIST
set -euo pipefail
build=$1
expected=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$*" >&2; failed=1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; exit 1; }
prefix="$work/root/usr"

(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed"
LC_ALL=C sort "$expected" >"$work/expected"
if ! diff -u "$work/expected" "$work/installed" >&2; then
  fail "the installed files differ from $expected (- expected, + installed)"
fi
# Nothing else in the tree either (empty folders would be left behind by a removal).
extra_dirs=$(cd "$prefix" && find . -type d -empty)
[ -z "$extra_dirs" ] || fail "empty folders installed: $extra_dirs"

for program in "$prefix"/bin/*; do
  [ -x "$program" ] || fail "$program is not executable"
done

for entry in "$prefix"/share/applications/verup.desktop \
             "$prefix"/share/applications/verup-restore.desktop; do
  desktop-file-validate "$entry" >&2 || fail "desktop-file-validate rejects $entry"
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  exec_program=${exec_line%% *}
  [ -x "$prefix/bin/$exec_program" ] || fail "Exec= starts '$exec_program', which is not installed in bin"
  case " $exec_line " in
    *" %f "*) ;;
    *) fail "Exec= does not pass the file it is opened with (%f): $exec_line" ;;
  esac
done
# The second entry opens the restore window.
case "$exec_line" in
  "verup --restore-settings %f") ;;
  *) fail "the restore entry starts '$exec_line', not the restore window" ;;
esac
entry="$prefix/share/applications/verup.desktop"
icon=$(sed -n 's/^Icon=//p' "$entry")
icons="$prefix/share/icons/hicolor"
[ -f "$icons/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
for size in 16 22 24 32 48 64 128 256; do
  png="$icons/${size}x${size}/apps/$icon.png"
  if [ ! -f "$png" ]; then
    fail "no ${size}x${size} icon $icon.png"
    continue
  fi
  # A PNG starts with its 8-byte signature and the IHDR chunk: width and height at 16 and 20.
  read -r signature < <(od -An -tx1 -N8 "$png" | tr -d ' \n'; echo)
  [ "$signature" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
                           awk '{ print $1*16777216 + $2*65536 + $3*256 + $4,
                                         $5*16777216 + $6*65536 + $7*256 + $8 }')
  [ "$width $height" = "$size $size" ] || fail "$png is ${width}x${height}, not ${size}x${size}"
done

for page in "$prefix"/share/man/man1/*.gz; do
  gzip -t "$page" || fail "$page does not decompress"
done
for program in "$prefix"/bin/*; do
  [ -f "$prefix/share/man/man1/$(basename "$program").1.gz" ] ||
    fail "no manual page for $(basename "$program")"
done
exit "$failed"
